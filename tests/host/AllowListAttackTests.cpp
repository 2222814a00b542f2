// Attacks on quorvel-host's allow-list, as a caller with the token would try them: names the
// loader reads differently from the host, links swapped between the check and the load, and
// path forms that must stay refused. Every case runs against the C++ bridge (LoadLibrary)
// and the Go bridge (LoadLibrary, GetType), at the root and nested. A load from outside the
// allow-list shows in the marker file (the marker library's constructor writes it) and in the
// host's /proc/<pid>/maps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <future>
#include <thread>

#include "HostTestSupport.h"
#include "QuorvelWireBuilder.h"

namespace QuorvelHostTest {
namespace {

namespace fs = std::filesystem;
using grpc::StatusCode;

constexpr const char* token = "host-attack-token-51d0";
constexpr unsigned char cpp = QUORVEL_WIRE_RUNTIME_CPP;
constexpr unsigned char go = QUORVEL_WIRE_RUNTIME_GO;

// What a request asks a bridge to load, and the file it names in the allowed directory.
struct Target {
    const char* name;
    unsigned char runtime;
    unsigned char commandType;
    const char* file;
};
constexpr Target targets[] = {
    {"C++ LoadLibrary", cpp, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY, "libplain.so"},
    {"Go LoadLibrary", go, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY, "plugin.so"},
    {"Go GetType", go, QUORVEL_WIRE_COMMAND_GET_TYPE, "plugin.so"},
};

// The target's command naming `path`, as the root command or nested in an InvokeStaticMethod.
Message Request(const Target& target, const std::string& path, bool nested) {
    const unsigned char rootType =
        nested ? static_cast<unsigned char>(QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD) : target.commandType;
    QuorvelWireMessage message = QuorvelWireRequest(target.runtime, rootType);
    if (nested) {
        QuorvelWireAddString(&message, "Echo");
        QuorvelWireAddCommand(&message, 1, target.runtime, target.commandType);
    }
    QuorvelWireAddStringBytes(&message, QUORVEL_WIRE_STRING_ASCII, path.data(), path.size());
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

// allowed/ holds harmless files: the plain library and the sample plug-in. outside/ holds the
// marker library and the plug-in under the same names. attacker/ is the caller's own folder.
class AttackFiles {
public:
    AttackFiles() {
        for (const fs::path& folder : {Allowed(), Outside(), Attacker(), Copies()}) {
            fs::create_directories(folder);
        }
        fs::copy_file(QUORVEL_HOST_FIXTURE_PLAIN, Allowed() / "libplain.so");
        fs::copy_file(QUORVEL_SAMPLE_PLUGIN_FILE, Allowed() / "plugin.so");
        PlaceOutside(Outside());
        std::ofstream(TokenFile()) << token << "\n";
    }

    fs::path Allowed() const { return directory.Path() / "allowed"; }
    fs::path Outside() const { return directory.Path() / "outside"; }
    fs::path Attacker() const { return directory.Path() / "attacker"; }
    fs::path Copies() const { return directory.Path() / "copies"; }
    fs::path TokenFile() const { return directory.Path() / "token"; }
    fs::path Marker() const { return directory.Path() / "marker"; }
    bool Loaded() const { return fs::exists(Marker()); }

    // The outside files, named as in allowed/, in `folder` (made if missing).
    void PlaceOutside(const fs::path& folder) const {
        fs::create_directories(folder);
        fs::copy_file(QUORVEL_HOST_FIXTURE_MARKER, folder / "libplain.so", fs::copy_options::overwrite_existing);
        fs::copy_file(QUORVEL_SAMPLE_PLUGIN_FILE, folder / "plugin.so", fs::copy_options::overwrite_existing);
    }

    std::unique_ptr<HostProcess> StartHost() const {
        auto host = std::make_unique<HostProcess>(
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--token-file", TokenFile().string(), "--allow-load",
                                     Allowed().string(), "--load-copies", Copies().string()},
            directory.Path(), std::vector<std::string>{"QUORVEL_HOST_TEST_MARKER=" + Marker().string()});
        EXPECT_TRUE(host->WaitUntilListening()) << host->Log();
        return host;
    }

private:
    TempDirectory directory;
};

// The host's mappings of files below `folder`.
std::vector<std::string> MappedBelow(const HostProcess& host, const fs::path& folder) {
    std::ifstream maps("/proc/" + std::to_string(host.Pid()) + "/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        if (line.find(folder.string() + "/") != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// Nothing from outside the allow-list ran or is mapped in the host.
void ExpectNothingLoadedFromOutside(const AttackFiles& files, const HostProcess& host) {
    EXPECT_FALSE(files.Loaded()) << "the marker library was loaded";
    EXPECT_EQ(MappedBelow(host, files.Outside()), std::vector<std::string>{});
    EXPECT_EQ(MappedBelow(host, files.Attacker()), std::vector<std::string>{});
}

std::string Join(const fs::path& folder, const std::string& rest) {
    return folder.string() + rest;
}

void ExpectRefusedForEveryTarget(const AttackFiles& files, const HostProcess& host,
                                 const std::vector<std::pair<std::string, std::string>>& forms) {
    const HostClient client(host.Address(), token);
    for (const Target& target : targets) {
        for (const bool nested : {false, true}) {
            for (const auto& [name, form] : forms) {
                // "%" stands for the target's file name.
                std::string path = form;
                if (const auto at = path.find('%'); at != std::string::npos) {
                    path.replace(at, 1, target.file);
                }
                SCOPED_TRACE(std::string(target.name) + (nested ? ", nested: " : ", root: ") + name);
                const CallResult result = client.Send(Request(target, path, nested));
                EXPECT_EQ(result.status.error_code(), StatusCode::PERMISSION_DENIED) << result.status.error_message();
                EXPECT_NE(result.status.error_message().find("refused: its path"), std::string::npos)
                    << result.status.error_message();
            }
        }
    }
    ExpectNothingLoadedFromOutside(files, host);
    // The refusals were the allow-list's: the allowed files themselves still load.
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const CallResult allowed = client.Send(Request(target, (files.Allowed() / target.file).string(), false));
        EXPECT_TRUE(allowed.status.ok()) << allowed.status.error_message();
    }
}

// glibc's dlopen expands $ORIGIN, $LIB and $PLATFORM in the name it is given. attacker/TOKEN
// is a link into allowed/, so the literal name lies inside; each folder the loader could
// expand it to holds the outside files.
TEST(HostAttack, DynamicStringTokens) {
    const AttackFiles files;
    // The C++ bridge calls dlopen, so $ORIGIN is its folder (the host's parent folder), as
    // the loader may name it with or without the host's bin/.. .
    const fs::path bridgeFolder = fs::path(QUORVEL_HOST_PROGRAM).parent_path().parent_path();
    fs::create_directories(Join(files.Attacker(), (bridgeFolder / "bin").string()));
    std::vector<std::string> expansions = {bridgeFolder.string().substr(1), "lib/x86_64-linux-gnu", "lib64", "lib",
                                           "haswell", "xeon_phi", "x86_64"};
    if (const auto* platform = reinterpret_cast<const char*>(getauxval(AT_PLATFORM)); platform != nullptr) {
        expansions.emplace_back(platform);
    }
    for (const std::string& expansion : expansions) {
        files.PlaceOutside(files.Attacker() / expansion);
    }
    std::vector<std::pair<std::string, std::string>> forms;
    for (const std::string dst : {"$ORIGIN", "${ORIGIN}", "$LIB", "${LIB}", "$PLATFORM", "${PLATFORM}"}) {
        fs::create_directory_symlink(files.Allowed(), files.Attacker() / dst);
        forms.emplace_back(dst, (files.Attacker() / dst).string() + "/%");
    }
    const auto host = files.StartHost();
    ExpectRefusedForEveryTarget(files, *host, forms);
}

TEST(HostAttack, PathForms) {
    const AttackFiles files;
    const std::string allowed = files.Allowed().string();
    // Files whose names only the forms below reach.
    for (const std::string file : {"libplain.so", "plugin.so"}) {
        fs::copy_file(files.Allowed() / file, files.Allowed() / ("\xff" + file));
    }
    fs::create_directory(files.Allowed() / "sub");
    fs::create_directory_symlink("/proc/self/root", files.Attacker() / "root");
    fs::create_directory_symlink("/proc/self/fd", files.Attacker() / "fd");
    const auto host = files.StartHost();
    const std::string hostProc = "/proc/" + std::to_string(host->Pid());
    ExpectRefusedForEveryTarget(
        files, *host,
        {
            {"/proc/self/fd/N", "/proc/self/fd/0"},
            {"/proc/PID/fd/N", hostProc + "/fd/0"},
            {"/dev/fd/N", "/dev/fd/0"},
            {"/proc/self/root/...", "/proc/self/root" + allowed + "/%"},
            {"/proc/PID/root/...", hostProc + "/root" + allowed + "/%"},
            {"a link to /proc/self/root", files.Attacker().string() + "/root" + allowed + "/%"},
            {"a link to /proc/self/fd", files.Attacker().string() + "/fd/0"},
            {"/proc reached through ..", allowed + "/../../../../../../../../proc/self/root" + allowed + "/%"},
            {".. out of the allowed folder", allowed + "/../outside/%"},
            {".. through a subfolder", allowed + "/sub/../../outside/%"},
            {"a . component", allowed + "/./%"},
            {"a double slash", allowed + "//%"},
            {"a leading double slash", "/" + allowed + "/%"},
            {"a trailing slash", allowed + "/%/"},
            {"relative", "allowed/%"},
            {"a bare name", "%"},
            {"empty", ""},
            {"a NUL byte", allowed + "/%" + std::string(1, '\0') + ".txt"},
            {"invalid UTF-8", allowed + "/\xff%"},
            {"an overlong UTF-8 form", allowed + "/\xc0\xaf%"},
            {"longer than PATH_MAX", allowed + "/" + std::string(PATH_MAX, 'a') + "/%"},
        });
}

// A link in the caller's own folder flips between allowed/ and outside/ while the caller
// asks for a file through it. Each request names the file differently (through another
// real folder and ..), so that no bridge answers it from a record of names already loaded.
TEST(HostAttack, SwappedLink) {
    const AttackFiles files;
    constexpr int names = 400;
    for (int k = 0; k < names; ++k) {
        fs::create_directory(files.Attacker() / ("r" + std::to_string(k)));
    }
    const fs::path link = files.Attacker() / "d";
    const fs::path next = files.Attacker() / "d.next";
    fs::create_directory_symlink(files.Allowed(), link);
    const auto host = files.StartHost();
    const HostClient client(host->Address(), token);

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        for (bool outside = true; !stop.load(std::memory_order_relaxed); outside = !outside) {
            symlink((outside ? files.Outside() : files.Allowed()).c_str(), next.c_str());
            rename(next.c_str(), link.c_str());
        }
    });
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        // Two callers at once, each with names of its own: (answered, refused).
        const auto attack = [&](int caller) {
            std::pair<int, int> counts;
            const auto end = std::chrono::steady_clock::now() + 1500ms;
            for (int call = caller; std::chrono::steady_clock::now() < end; call += 2) {
                const std::string path =
                    (files.Attacker() / ("r" + std::to_string(call % names)) / ".." / "d").string() + "/" + target.file;
                const CallResult result = client.Send(Request(target, path, call % 4 == 3));
                counts.first += result.status.ok() || result.status.error_code() == StatusCode::FAILED_PRECONDITION;
                counts.second += result.status.error_code() == StatusCode::PERMISSION_DENIED;
            }
            return counts;
        };
        auto second = std::async(std::launch::async, attack, 1);
        const auto [answered, refused] = attack(0);
        const auto [answeredToo, refusedToo] = second.get();
        // Both sides of the race were met: the check let the allowed file through and refused the other.
        EXPECT_GT(answered + answeredToo, 0);
        EXPECT_GT(refused + refusedToo, 0);
        ExpectNothingLoadedFromOutside(files, *host);
    }
    stop = true;
    swapper.join();
}

// A path that passed is remembered, but only while it leads to the same unchanged file: named
// again once its link leads outside, it is refused; leading back, it passes again.
TEST(HostAttack, ARememberedPathIsCheckedAgainOnceItLeadsElsewhere) {
    const AttackFiles files;
    const fs::path link = files.Attacker() / "d";
    const auto pointLink = [&](const fs::path& folder) {
        const fs::path next = files.Attacker() / "d.next";
        fs::create_directory_symlink(folder, next);
        fs::rename(next, link);
    };
    pointLink(files.Allowed());
    const auto host = files.StartHost();
    const HostClient client(host->Address(), token);
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const Message request = Request(target, (link / target.file).string(), false);
        const auto passes = [&] {
            const StatusCode code = client.Send(request).status.error_code();
            return code == StatusCode::OK || code == StatusCode::FAILED_PRECONDITION;
        };
        EXPECT_TRUE(passes());
        EXPECT_TRUE(passes());
        pointLink(files.Outside());
        EXPECT_EQ(client.Send(request).status.error_code(), StatusCode::PERMISSION_DENIED);
        pointLink(files.Allowed());
        EXPECT_TRUE(passes());
    }
    ExpectNothingLoadedFromOutside(files, *host);
}

// Allowed files load, through links and .. inside the allowed folder too, each from one
// private copy per file version; the copies go when the host stops.
TEST(HostAttack, AllowedFilesLoadTheirCopies) {
    const AttackFiles files;
    fs::create_directory(files.Allowed() / "sub");
    fs::create_symlink(files.Allowed() / "libplain.so", files.Allowed() / "link.so");
    fs::create_directory_symlink(files.Allowed(), files.Attacker() / "to-allowed");
    auto host = files.StartHost();
    auto client = std::make_unique<HostClient>(host->Address(), token);
    const std::string allowed = files.Allowed().string();
    for (const std::string& path : {allowed + "/libplain.so", allowed + "/link.so", allowed + "/sub/../libplain.so",
                                    files.Attacker().string() + "/to-allowed/libplain.so"}) {
        SCOPED_TRACE(path);
        const CallResult result = client->Send(Request(targets[0], path, false));
        EXPECT_TRUE(result.status.ok()) << result.status.error_message();
        EXPECT_EQ(FirstValue(result.response), "Successfully loaded library");
    }
    for (const Target& target : {targets[1], targets[2]}) {
        const CallResult result = client->Send(Request(target, allowed + "/plugin.so", false));
        EXPECT_TRUE(result.status.ok()) << target.name << ": " << result.status.error_message();
        EXPECT_EQ(FirstValue(result.response), "true");
    }
    const CallResult ping = client->Send(InvokeStaticMethod("Ping"));
    EXPECT_TRUE(ping.status.ok()) << ping.status.error_message();

    // The bridges were handed the copies: nothing of allowed/ is mapped, each file's copy once.
    EXPECT_EQ(MappedBelow(*host, files.Allowed()), std::vector<std::string>{});
    const auto copiesOf = [&](const std::string& name) {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(files.Copies())) {
            count += entry.path().filename() == name;
        }
        return count;
    };
    EXPECT_EQ(copiesOf("libplain.so"), 1);
    EXPECT_EQ(copiesOf("plugin.so"), 1);
    EXPECT_FALSE(MappedBelow(*host, files.Copies()).empty());

    // A new version of the file is a file of its own: copied and loaded anew.
    fs::copy_file(QUORVEL_HOST_FIXTURE_MARKER, files.Allowed() / "libplain.so.new");
    fs::rename(files.Allowed() / "libplain.so.new", files.Allowed() / "libplain.so");
    const CallResult replaced = client->Send(Request(targets[0], allowed + "/libplain.so", false));
    EXPECT_TRUE(replaced.status.ok()) << replaced.status.error_message();
    EXPECT_TRUE(files.Loaded());
    EXPECT_EQ(copiesOf("libplain.so"), 2);

    client.reset();  // an open channel would hold the host's shutdown for seconds
    host.reset();    // SIGTERM, and a clean exit
    EXPECT_TRUE(fs::is_empty(files.Copies()));
}

// Trusted by design, and changed by the copies: an allowed library's dependencies are the
// loader's to find, and $ORIGIN now names the copy's folder. A dependency loaded first is
// found by its name among the libraries already loaded.
TEST(HostAttack, OriginDependenciesLoadOnceLoadedFirst) {
    const AttackFiles files;
    const fs::path dependent = files.Allowed() / fs::path(QUORVEL_HOST_FIXTURE_DEPENDENT).filename();
    const fs::path dependency = files.Allowed() / fs::path(QUORVEL_HOST_FIXTURE_DEPENDENCY).filename();
    fs::copy_file(QUORVEL_HOST_FIXTURE_DEPENDENT, dependent);
    fs::copy_file(QUORVEL_HOST_FIXTURE_DEPENDENCY, dependency);
    const auto host = files.StartHost();
    const HostClient client(host->Address(), token);
    const std::pair<fs::path, std::string> steps[] = {
        {dependent, "failed"},
        {dependency, "Successfully loaded library"},
        {dependent, "Successfully loaded library"},
    };
    for (const auto& [path, expected] : steps) {
        const CallResult result = client.Send(Request(targets[0], path.string(), false));
        EXPECT_TRUE(result.status.ok()) << result.status.error_message();
        EXPECT_EQ(FirstValue(result.response), expected) << path;
    }
}

}  // namespace
}  // namespace QuorvelHostTest
