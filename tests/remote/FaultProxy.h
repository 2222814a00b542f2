#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace QuorvelRemoteTest {

// A TCP relay on a loopback address for network fault tests: it forwards every connection it
// accepts to one target, and on request breaks the link the way a network does. One thread
// of its own moves the bytes; every setting takes effect within a few milliseconds.
class FaultProxy {
public:
    enum class Mode {
        Pass,   // forward everything
        Stall,  // accept connections but move no byte either way: a black-holed host
        Reset,  // reset every connection, open or new (TCP RST to both ends)
    };

    // Listens on `address` (a free port) and relays to targetAddress:targetPort.
    FaultProxy(const std::string& address, const std::string& targetAddress, uint16_t targetPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    uint16_t Port() const;
    void SetMode(Mode mode);
    // Bytes per second in each direction over all connections; 0: no limit. A limited
    // proxy reads from a sender only as fast as it forwards, so the backlog stays in the
    // sender's socket, as on a slow link.
    void SetBytesPerSecond(size_t rate);
    // Closes the listening socket (connects are refused, open connections go on), and opens
    // it again on the same port.
    void StopListening();
    void Listen();

private:
    class Relay;
    std::unique_ptr<Relay> relay;
};

}  // namespace QuorvelRemoteTest
