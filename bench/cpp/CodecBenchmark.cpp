// Encode and decode cost of the wire codec, each next to msgpack-cxx doing the same work on
// the same values in the same run. Rows are per value: ops_per_iteration is the number of
// values (or nested commands) one iteration handles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <msgpack.hpp>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "AllocationCounter.h"
#include "core/definitions/WireFormat.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"
#include "core/protocol/HeldKind.h"

namespace {

using QuorvelBench::AllocationCount;
using QuorvelBench::ReportOperations;
using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;

const ConnectionData NoConnection{"0.0.0.0", 0};

// Both sizes are multiples of 8, so each of the eight kinds that MixedPayload cycles through makes
// up exactly one eighth of either payload (125 and 12,500 values). That keeps the per-value times
// of the two sizes comparable.
constexpr int64_t SmallPayload = 1000;
constexpr int64_t LargePayload = 100000;
constexpr int64_t NestingDepth = QUORVEL_WIRE_MAX_NESTING_DEPTH;  // as deep as the bridges accept

// Values of every fixed-size kind and strings, in turn.
std::shared_ptr<Command> MixedPayload(int64_t count) {
    std::deque<std::any> payload;
    for (int64_t i = 0; i < count; ++i) {
        switch (i % 8) {
            case 0: payload.emplace_back(static_cast<int>(i)); break;
            case 1: payload.emplace_back(static_cast<double>(i) / 3); break;
            case 2: payload.emplace_back(std::string("value ") + std::to_string(i)); break;
            case 3: payload.emplace_back(i % 2 == 0); break;
            // The shift makes the integers large. In the small payload the biggest is 996 << 20 =
            // 1,044,381,696, which fits 32 bits; in the large one, values from i = 4100 on
            // (4,299,161,600) need more.
            case 4: payload.emplace_back(static_cast<int64_t>(i) << 20); break;
            // The cast keeps the low eight bits, so i = 261 gives 5 again.
            case 5: payload.emplace_back(static_cast<unsigned char>(i)); break;
            case 6: payload.emplace_back(static_cast<float>(i)); break;
            case 7: payload.emplace_back(std::u8string(u8"text")); break;
        }
    }
    return std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary, std::move(payload));
}

// The same values as MixedPayload, in the form msgpack-cxx packs.
using PeerValue = std::variant<int, double, std::string, bool, int64_t, unsigned char, float>;

// Has to stay in step with MixedPayload case by case, or the floor rows would measure different
// work. The casts also choose the variant's alternative. Case 7 holds a std::string because
// PeerValue has no std::u8string.
std::vector<PeerValue> PeerPayload(int64_t count) {
    std::vector<PeerValue> payload;
    for (int64_t i = 0; i < count; ++i) {
        switch (i % 8) {
            case 0: payload.emplace_back(static_cast<int>(i)); break;
            case 1: payload.emplace_back(static_cast<double>(i) / 3); break;
            case 2: payload.emplace_back(std::string("value ") + std::to_string(i)); break;
            case 3: payload.emplace_back(i % 2 == 0); break;
            case 4: payload.emplace_back(static_cast<int64_t>(i) << 20); break;
            case 5: payload.emplace_back(static_cast<unsigned char>(i)); break;
            case 6: payload.emplace_back(static_cast<float>(i)); break;
            case 7: payload.emplace_back(std::string("text")); break;
        }
    }
    return payload;
}

// depth commands, each holding an int and the next command.
std::shared_ptr<Command> DeepNesting(int64_t depth) {
    // Built from the innermost command outwards. For depth 3 the steps are {0}, then {1, {0}},
    // then {2, {1, {0}}}. The LoadLibrary root around the result comes on top of depth, so the
    // per-command figures do not count it.
    Command inner(Runtime::Cpp, CommandType::GetType, {0});
    for (int64_t level = 1; level < depth; ++level) {
        // The new command is complete before the assignment replaces inner, so moving the old
        // inner into its own successor works.
        inner = Command(Runtime::Cpp, CommandType::GetType, {static_cast<int>(level), std::move(inner)});
    }
    return std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary, std::deque<std::any>{std::move(inner)});
}

// Measures one Encode of the whole root per iteration. The serializer is made before the counter,
// so only allocations inside the loop count. With 1,000 values, 10 iterations and 20 allocations,
// Report gives 20 / (10 * 1,000) = 0.002 per value.
void Encode(benchmark::State& state, const std::shared_ptr<Command>& root, int64_t values) {
    CommandSerializer serializer;
    const AllocationCount allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(serializer.Encode(root, 0, ConnectionType::InMemory, NoConnection));
    }
    allocations.Report(state, values);
    ReportOperations(state, values);
}

void Decode(benchmark::State& state, const std::shared_ptr<Command>& root, int64_t values) {
    // Encoded once, ahead of the counter and the timed loop. The span given to each deserializer
    // only points into this buffer, so the buffer has to outlive the loop.
    const auto message = CommandSerializer().Encode(root, 0, ConnectionType::InMemory, NoConnection);
    const AllocationCount allocations;
    for (auto _ : state) {
        // From the caller's bytes in place, as the bridge decodes requests and responses.
        benchmark::DoNotOptimize(CommandDeserializer(std::span<const unsigned char>(message)).Decode());
    }
    allocations.Report(state, values);
    ReportOperations(state, values);
}

// Writes one array header and then the values. std::visit selects the pack overload for the held
// type, so its dispatch is part of the time that the packing floor shows.
void PackMixed(msgpack::sbuffer& buffer, const std::vector<PeerValue>& values) {
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    packer.pack_array(static_cast<uint32_t>(values.size()));
    for (const PeerValue& value : values) {
        std::visit([&](const auto& v) { packer.pack(v); }, value);
    }
}

void MsgpackPack(benchmark::State& state, int64_t values) {
    // Built before the counter starts, so the strings of the payload do not show up in
    // allocs_per_op.
    const auto payload = PeerPayload(values);
    const AllocationCount allocations;
    for (auto _ : state) {
        // A fresh buffer for each iteration: sbuffer appends, so a shared one would grow with
        // every pass. It gets its memory from malloc and realloc, which the operator new counter
        // does not see.
        msgpack::sbuffer buffer;
        PackMixed(buffer, payload);
        benchmark::DoNotOptimize(buffer.data());
    }
    allocations.Report(state, values);
    ReportOperations(state, values);
}

void MsgpackUnpack(benchmark::State& state, int64_t values) {
    msgpack::sbuffer buffer;
    PackMixed(buffer, PeerPayload(values));
    const AllocationCount allocations;
    for (auto _ : state) {
        // The returned handle is a temporary that owns the unpacked objects, so releasing them is
        // timed along with unpacking.
        benchmark::DoNotOptimize(msgpack::unpack(buffer.data(), buffer.size()));
    }
    allocations.Report(state, values);
    ReportOperations(state, values);
}

// depth arrays, each holding an int and the next array: the peer of DeepNesting.
void PackNested(msgpack::sbuffer& buffer, int64_t depth) {
    // MessagePack arrays state their length up front and have no end mark, so nesting is just
    // writing the next header as the last element. Depth 3 gives [[2, [1, [0]]]], the shape
    // DeepNesting builds for the same depth, with the outer one-element array in the place of the
    // root command.
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    packer.pack_array(1);
    for (int64_t level = depth - 1; level > 0; --level) {
        packer.pack_array(2);
        packer.pack(static_cast<int>(level));
    }
    packer.pack_array(1);
    packer.pack(0);
}

void MsgpackPackNested(benchmark::State& state, int64_t depth) {
    const AllocationCount allocations;
    for (auto _ : state) {
        msgpack::sbuffer buffer;
        PackNested(buffer, depth);
        benchmark::DoNotOptimize(buffer.data());
    }
    allocations.Report(state, depth);
    ReportOperations(state, depth);
}

void MsgpackUnpackNested(benchmark::State& state, int64_t depth) {
    msgpack::sbuffer buffer;
    PackNested(buffer, depth);
    // msgpack-cxx's default depth limit is below 1,000 levels.
    msgpack::unpack_limit limit(UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 2 * NestingDepth);
    const AllocationCount allocations;
    for (auto _ : state) {
        // The two null arguments are the function's own defaults, spelled out only to reach the
        // limit parameter behind them.
        benchmark::DoNotOptimize(msgpack::unpack(buffer.data(), buffer.size(), nullptr, nullptr, limit));
    }
    allocations.Report(state, depth);
    ReportOperations(state, depth);
}

// The kind of each value of root's payload, found by `lookup`: the encoder's first step for
// every value, alone.
template <typename Lookup>
void KindLookup(benchmark::State& state, const std::shared_ptr<Command>& root, Lookup lookup) {
    // Lookup may return an enum or a bool, as the cast to unsigned accepts both. The sum has no
    // meaning of its own: handing it to DoNotOptimize keeps the compiler from dropping the
    // lookups.
    const AllocationCount allocations;
    for (auto _ : state) {
        unsigned kinds = 0;
        for (const std::any& value : root->payload) {
            kinds += static_cast<unsigned>(lookup(value));
        }
        benchmark::DoNotOptimize(kinds);
    }
    allocations.Report(state, static_cast<int64_t>(root->payload.size()));
    ReportOperations(state, static_cast<int64_t>(root->payload.size()));
}

// Registers each measured row followed by its floor, whose name is the row's name plus "/floor:"
// and what it is compared with. The payloads are built once and shared: the [=] lambdas copy the
// shared_ptr, which keeps the commands alive after this function returns.
void RegisterRows() {
    const auto small = MixedPayload(SmallPayload);
    const auto large = MixedPayload(LargePayload);
    const auto nested = DeepNesting(NestingDepth);

    benchmark::RegisterBenchmark("cpp.encode.mixed", [=](auto& s) { Encode(s, small, SmallPayload); });
    benchmark::RegisterBenchmark("cpp.encode.mixed/floor:msgpack-pack", [](auto& s) { MsgpackPack(s, SmallPayload); });
    benchmark::RegisterBenchmark("cpp.decode.mixed", [=](auto& s) { Decode(s, small, SmallPayload); });
    benchmark::RegisterBenchmark("cpp.decode.mixed/floor:msgpack-unpack",
                                 [](auto& s) { MsgpackUnpack(s, SmallPayload); });

    // Time per value must not grow with the size of the message.
    benchmark::RegisterBenchmark("cpp.encode.mixed-100k", [=](auto& s) { Encode(s, large, LargePayload); });
    // The floor of the large message is the small one, registered again under a second name. Both
    // report per value, so equal costs give a ratio near 1 although one iteration handles 100
    // times as many values.
    benchmark::RegisterBenchmark("cpp.encode.mixed-100k/floor:cpp.encode.mixed",
                                 [=](auto& s) { Encode(s, small, SmallPayload); });
    benchmark::RegisterBenchmark("cpp.decode.mixed-100k", [=](auto& s) { Decode(s, large, LargePayload); });
    benchmark::RegisterBenchmark("cpp.decode.mixed-100k/floor:cpp.decode.mixed",
                                 [=](auto& s) { Decode(s, small, SmallPayload); });

    // Divided by NestingDepth, so these rows give the cost per nested command.
    benchmark::RegisterBenchmark("cpp.encode.nested", [=](auto& s) { Encode(s, nested, NestingDepth); });
    benchmark::RegisterBenchmark("cpp.encode.nested/floor:msgpack-pack",
                                 [](auto& s) { MsgpackPackNested(s, NestingDepth); });
    benchmark::RegisterBenchmark("cpp.decode.nested", [=](auto& s) { Decode(s, nested, NestingDepth); });
    benchmark::RegisterBenchmark("cpp.decode.nested/floor:msgpack-unpack",
                                 [](auto& s) { MsgpackUnpackNested(s, NestingDepth); });

    // The two ways the encoder finds a value's kind: by the std::any's manager where the build
    // has it, and by the held type alone (the portable lookup, which is also the fallback).
    // Visiting the values is the manager lookup's floor.
    const auto byType = [](const std::any& value) { return QuorvelNS::Cpp::Core::Command::KindOfType(value.type()); };
    benchmark::RegisterBenchmark("cpp.kind-lookup.portable", [=](auto& s) { KindLookup(s, small, byType); });
#if QUORVEL_KIND_BY_MANAGER
    const auto byManager = [](const std::any& value) { return QuorvelNS::Cpp::Core::Protocol::KindByManager(value); };
    // Checked once at registration, outside the timed code. The reference capture is enough
    // because all_of finishes here; managerRow takes the result by value.
    const bool allByManager = std::all_of(small->payload.begin(), small->payload.end(), [&](const std::any& value) {
        return byManager(value) != QuorvelNS::Cpp::Core::Command::HeldKind::None;
    });
    const auto managerRow = [=](benchmark::State& s) {
        // If one value came back as None, the timing would partly cover failed lookups, so the row
        // reports an error and leaves before its loop starts.
        if (!allByManager) {
            s.SkipWithError("the benchmark's values are not known by their managers");
            return;
        }
        KindLookup(s, small, byManager);
    };
    benchmark::RegisterBenchmark("cpp.kind-lookup.manager", managerRow);
    // Runs the same loop with has_value in place of a lookup, which leaves the cost of walking the
    // deque and touching each std::any.
    benchmark::RegisterBenchmark("cpp.kind-lookup.manager/floor:visit-values", [=](auto& s) {
        KindLookup(s, small, [](const std::any& value) { return value.has_value(); });
    });
    // The same measurement serves a second time, now as the floor that the portable lookup is held
    // against.
    benchmark::RegisterBenchmark("cpp.kind-lookup.portable/floor:cpp.kind-lookup.manager", managerRow);
#endif
}

// Initialising this constant runs RegisterRows during static initialisation, so the rows exist
// before main runs the benchmarks. The comma operator drops the void call and yields true.
const bool registered = (RegisterRows(), true);

}  // namespace
