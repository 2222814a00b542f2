// Encode and decode cost of the wire codec. "per_value" is the time per payload value (or
// per nested command); it should stay flat as the payload grows.
#include <benchmark/benchmark.h>

#include <string>

#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;

const ConnectionData NoConnection{"0.0.0.0", 0};

// Values of every fixed-size kind and strings, in turn.
std::shared_ptr<Command> MixedPayload(int64_t count) {
    std::deque<std::any> payload;
    for (int64_t i = 0; i < count; ++i) {
        switch (i % 8) {
            case 0: payload.emplace_back(static_cast<int>(i)); break;
            case 1: payload.emplace_back(static_cast<double>(i) / 3); break;
            case 2: payload.emplace_back(std::string("value ") + std::to_string(i)); break;
            case 3: payload.emplace_back(i % 2 == 0); break;
            case 4: payload.emplace_back(static_cast<int64_t>(i) << 20); break;
            case 5: payload.emplace_back(static_cast<unsigned char>(i)); break;
            case 6: payload.emplace_back(static_cast<float>(i)); break;
            case 7: payload.emplace_back(std::u8string(u8"text")); break;
        }
    }
    return std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary, std::move(payload));
}

// depth commands, each holding an int and the next command.
std::shared_ptr<Command> DeepNesting(int64_t depth) {
    Command inner(Runtime::Cpp, CommandType::GetType, {0});
    for (int64_t level = 1; level < depth; ++level) {
        inner = Command(Runtime::Cpp, CommandType::GetType, {static_cast<int>(level), std::move(inner)});
    }
    return std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary, std::deque<std::any>{std::move(inner)});
}

void ReportPerValue(benchmark::State& state, int64_t values) {
    state.SetItemsProcessed(state.iterations() * values);
    state.counters["per_value"] =
        benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void Encode(benchmark::State& state, const std::shared_ptr<Command>& root, int64_t values) {
    CommandSerializer serializer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(serializer.Encode(root, 0, ConnectionType::InMemory, NoConnection));
    }
    ReportPerValue(state, values);
}

void Decode(benchmark::State& state, const std::shared_ptr<Command>& root, int64_t values) {
    const auto message = CommandSerializer().Encode(root, 0, ConnectionType::InMemory, NoConnection);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CommandDeserializer(message).Decode());
    }
    ReportPerValue(state, values);
}

void BM_EncodeMixed(benchmark::State& state) {
    Encode(state, MixedPayload(state.range(0)), state.range(0));
}

void BM_DecodeMixed(benchmark::State& state) {
    Decode(state, MixedPayload(state.range(0)), state.range(0));
}

void BM_EncodeNested(benchmark::State& state) {
    Encode(state, DeepNesting(state.range(0)), state.range(0));
}

void BM_DecodeNested(benchmark::State& state) {
    Decode(state, DeepNesting(state.range(0)), state.range(0));
}

BENCHMARK(BM_EncodeMixed)->Arg(1)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DecodeMixed)->Arg(1)->Arg(1000)->Arg(100000);
BENCHMARK(BM_EncodeNested)->Arg(1000);
BENCHMARK(BM_DecodeNested)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
