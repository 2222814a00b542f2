/*
 * Calls the handlers directly with Command objects, without wire bytes in between. CppHandler
 * picks the handler for a command's type, nested commands in the payload are carried out first and
 * replaced by their answers, and LoadLibraryHandler then loads the path and answers a text. Loaded
 * libraries are state of the whole process, so tests that count references or look for a first
 * load use fixtures of their own and check beforehand that these are not resident.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <string>

#include "QuorvelCppException.h"
#include "TestSupport.h"
#include "core/handler/CppHandler.h"
#include "core/handler/LoadLibraryHandler.h"
#include "core/protocol/CommandDeserializer.h"

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Handler::CppHandler;
using QuorvelNS::Cpp::Core::Handler::LoadLibraryHandler;
using QuorvelTest::ErrorOf;

namespace {

const std::string loaded = "Successfully loaded library";
const std::string failed = "failed";
const std::string missingLibrary = "/nonexistent/libQuorvelMissing.so";

// Each element of the brace list becomes one payload value, so `{}` makes a command without
// values.
std::shared_ptr<Command> loadLibrary(std::deque<std::any> payload) {
    return std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary, std::move(payload));
}

// The single text value of a response, which the handler answers as a const char*.
std::string answerOf(const std::shared_ptr<Command>& response) {
    // These are EXPECT checks because the ASSERT macros return without a value and so do not
    // compile in a function that returns a string.
    EXPECT_EQ(response->runtime, Runtime::Cpp);
    EXPECT_EQ(response->commandType, CommandType::Value);
    EXPECT_EQ(response->payload.size(), 1u);
    return std::any_cast<const char*>(response->payload.front());
}

}  // namespace

TEST(CppHandler, LoadsALibraryGivenAsTextOrCharacterPointer) {
    CppHandler handler;
    // std::any keeps std::string and const char* apart, so each form needs its own branch in the
    // handler.
    EXPECT_EQ(answerOf(handler.HandleCommand(loadLibrary({std::string(QUORVEL_FIXTURE_LOADABLE)}))), loaded);
    EXPECT_EQ(answerOf(handler.HandleCommand(loadLibrary({static_cast<const char*>(QUORVEL_FIXTURE_LOADABLE)}))),
              loaded);
}

TEST(CppHandler, AnswersFailedForALibraryThatCannotBeLoaded) {
    CppHandler handler;
    EXPECT_EQ(answerOf(handler.HandleCommand(loadLibrary({missingLibrary}))), failed);
    // dlopen takes a null name to mean the main program and succeeds, so "failed" shows that a
    // null path does not simply reach it.
    EXPECT_EQ(answerOf(handler.HandleCommand(loadLibrary({static_cast<const char*>(nullptr)}))), failed);
}

TEST(CppHandler, AnswersFromTheCppRuntimeWhateverTheRequestsRuntime) {
    CppHandler handler;
    auto request = std::make_shared<Command>(static_cast<Runtime>(3), CommandType::LoadLibrary,
                                             std::deque<std::any>{missingLibrary});
    // The request carries runtime 3, yet answerOf expects Runtime::Cpp in the response.
    EXPECT_EQ(answerOf(handler.HandleCommand(request)), failed);
}

TEST(CppHandler, RefusesPathsOfOtherKinds) {
    CppHandler handler;
    // No conversion is tried: an int or a std::u8string surfaces as std::bad_any_cast, not as the
    // answer "failed".
    EXPECT_THROW(handler.HandleCommand(loadLibrary({5})), std::bad_any_cast);
    EXPECT_THROW(handler.HandleCommand(loadLibrary({std::u8string(u8"/lib.so")})), std::bad_any_cast);
}

TEST(CppHandler, RefusesALoadLibraryCommandWithoutPath) {
    CppHandler handler;
    EXPECT_EQ(ErrorOf([&] { handler.HandleCommand(loadLibrary({})); }),
              "Error in LoadLibraryHandler::Process. No library path given.");
}

TEST(CppHandler, CommandTypesWithoutHandlerAreNotFound) {
    CppHandler handler;
    for (auto type : {CommandType::Value, CommandType::InvokeStaticMethod, CommandType::GetType, CommandType::Exception,
                      static_cast<CommandType>(200)}) {
        // The payload is one that LoadLibrary would accept, so the command type alone causes the
        // failure.
        auto request = std::make_shared<Command>(Runtime::Cpp, type, std::deque<std::any>{missingLibrary});
        EXPECT_EQ(ErrorOf([&] { handler.HandleCommand(request); }), "Handler not found");
    }
}

TEST(CppHandler, SimpleTypesAreExactlyThePlainValues) {
    CppHandler handler;
    // The exact contained type decides, not what it could convert to: const char* is simple but
    // char* is not, int is but short is not. An empty std::any, commands and containers are not
    // simple either.
    const struct {
        std::any value;
        bool simple;
    } cases[] = {
        {true, true},
        {static_cast<unsigned char>(1), true},
        {'c', true},
        {std::string("x"), true},
        {static_cast<const char*>("x"), true},
        {1, true},
        {int64_t{1}, true},
        {1.0f, true},
        {1.0, true},
        {1u, true},
        {uint64_t{1}, true},
        {std::any(), false},
        {std::u8string(u8"x"), false},
        {std::u16string(u"x"), false},
        {static_cast<char*>(nullptr), false},
        {static_cast<short>(1), false},
        {Command(Runtime::Cpp, CommandType::Value, {}), false},
        {std::deque<std::any>{}, false},
    };
    for (const auto& [value, simple] : cases) {
        EXPECT_EQ(handler.isSimpleType(value), simple) << value.type().name();
    }
}

TEST(AbstractHandler, CarriesOutNestedCommandsFirstInEitherForm) {
    // The nested command loads the library; its answer text then becomes the outer path,
    // which names no library.
    CppHandler handler;
    Command nested(Runtime::Cpp, CommandType::LoadLibrary, {std::string(QUORVEL_FIXTURE_NESTED)});
    // Without this check the later lookup would prove nothing, since the library might have been
    // resident before the nested command ran.
    ASSERT_EQ(dlopen(QUORVEL_FIXTURE_NESTED, RTLD_LAZY | RTLD_NOLOAD), nullptr);

    EXPECT_EQ(answerOf(handler.HandleCommand(loadLibrary({nested}))), failed);
    // The outer answer is "failed" whether or not the nested load worked, so its success is read
    // from the loader instead.
    EXPECT_NE(dlopen(QUORVEL_FIXTURE_NESTED, RTLD_LAZY | RTLD_NOLOAD), nullptr);
    // The library is resident by now, so just the answer counts: a shared_ptr left unresolved
    // would end in std::bad_any_cast rather than "failed".
    EXPECT_EQ(answerOf(handler.HandleCommand(loadLibrary({std::make_shared<Command>(nested)}))), failed);
}

TEST(AbstractHandler, ResolvesNestedCommandsInPlaceAndKeepsOtherValues) {
    CppHandler handler;
    // The handler receives the CppHandler through which nested commands find their own handlers,
    // so that object has to outlive it.
    LoadLibraryHandler loadLibraryHandler(&handler);
    Command inner(Runtime::Cpp, CommandType::LoadLibrary, {std::string(QUORVEL_FIXTURE_LOADABLE)});
    Command middle(Runtime::Cpp, CommandType::LoadLibrary, {inner});
    auto command = loadLibrary({7, middle, std::string("tail"), std::make_shared<Command>(inner)});

    // Calling iterate alone rewrites the payload without carrying out the outer command, which
    // leaves the resolved values open to inspection. The int and "tail" stay, while values 1 and 3
    // turn from commands into answer texts.
    loadLibraryHandler.iterate(command);

    ASSERT_EQ(command->payload.size(), 4u);
    EXPECT_EQ(std::any_cast<int>(command->payload[0]), 7);
    // The innermost command loaded the library; its answer named no library for the middle one.
    EXPECT_EQ(std::string(std::any_cast<const char*>(command->payload[1])), failed);
    EXPECT_EQ(std::any_cast<std::string>(command->payload[2]), "tail");
    EXPECT_EQ(std::string(std::any_cast<const char*>(command->payload[3])), loaded);
}

TEST(AbstractHandler, NestedCommandsNeedAHandlerForTheEnclosingType) {
    CppHandler handler;
    LoadLibraryHandler loadLibraryHandler(&handler);
    // The value 1 is no nested command, and still the lookup for InvokeStaticMethod fails: one
    // value of any kind is enough to require a handler.
    auto unhandled = std::make_shared<Command>(Runtime::Cpp, CommandType::InvokeStaticMethod, std::deque<std::any>{1});
    EXPECT_EQ(ErrorOf([&] { loadLibraryHandler.iterate(unhandled); }), "Handler not found");

    // With nothing to go through, iterate does not need a handler and returns quietly.
    unhandled->payload.clear();
    EXPECT_NO_THROW(loadLibraryHandler.iterate(unhandled));
}

TEST(AbstractHandler, RefusesNestingDeeperThanTheDecoderAcceptsAndTreesThatReachThemselves) {
    constexpr int deepest = QuorvelNS::Cpp::Core::Protocol::CommandDeserializer::MaxNestingDepth;
    const std::string tooDeep = "Error in AbstractHandler::iterate. Commands nested deeper than 1000 levels.";
    // `levels` commands nested through std::shared_ptr<Command> below the returned one.
    const auto chain = [](int levels) {
        // The outermost command is not counted as a level: chain(0) is one plain command, and
        // chain(2) is three commands, two of them nested.
        auto outer = loadLibrary({missingLibrary});
        for (int level = 0; level < levels; ++level) {
            outer = loadLibrary({outer});
        }
        return outer;
    };
    CppHandler handler;
    // The innermost load fails, and each enclosing level then takes the text "failed" as its path
    // and fails too.
    EXPECT_EQ(answerOf(handler.HandleCommand(chain(deepest))), failed);
    EXPECT_EQ(ErrorOf([&] { handler.HandleCommand(chain(deepest + 1)); }), tooDeep);

    auto loop = loadLibrary({});
    // The command now holds itself. The depth limit is what ends the walk, with the same error as
    // for a chain that is merely too long.
    loop->payload.push_back(loop);
    EXPECT_EQ(ErrorOf([&] { handler.HandleCommand(loop); }), tooDeep);
    auto first = loadLibrary({});
    // A cycle over two commands, with a plain value ahead of the link, so that the repeat is
    // neither direct nor in first place.
    auto second = loadLibrary({std::string("x"), first});
    first->payload.push_back(second);
    EXPECT_EQ(ErrorOf([&] { handler.HandleCommand(first); }), tooDeep);
    loop->payload.clear();  // break the cycles, or they never go
    // Clearing one side is enough: it releases `second`, which in turn releases its hold on
    // `first`.
    first->payload.clear();
}

TEST(LoadLibraryHandler, KeepsOneLoaderReferencePerLibrary) {
    // The loader counts references in 32 bits: a process that loads the same library on
    // every request must not add one each time.
    CppHandler handler;
    ASSERT_EQ(dlopen(QUORVEL_FIXTURE_COUNTED, RTLD_LAZY | RTLD_NOLOAD), nullptr);
    for (int request = 0; request < 3; ++request) {
        EXPECT_EQ(answerOf(handler.HandleCommand(loadLibrary({std::string(QUORVEL_FIXTURE_COUNTED)}))), loaded);
    }
    // Dropping one reference, the bridge's own, unloads the library. (Nothing in this
    // program may load the fixture afterwards: the bridge believes it still holds it.)
    void* handle = dlopen(QUORVEL_FIXTURE_COUNTED, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    // The lookup just above added a reference of its own. The first dlclose gives that back, and
    // the second drops the bridge's. Had each of the three requests added one, the count would be
    // 3 + 1 - 2 = 2 and the library would still be resident.
    dlclose(handle);
    dlclose(handle);
    EXPECT_EQ(dlopen(QUORVEL_FIXTURE_COUNTED, RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST(LoadLibraryHandler, AnswersEverySpellingOfAHeldLibraryWithOneLoaderReference) {
    // Each path comes twice (the second time the bridge answers from its record of held
    // paths), and the one file is spelled in more ways than that record keeps (those go to
    // the loader, which hands back the library already held).
    const std::string path = QUORVEL_FIXTURE_SPELLED;
    // Index of the first character after the last slash, for example 3 in "/a/lib.so".
    const size_t nameStart = path.rfind('/') + 1;
    CppHandler handler;
    ASSERT_EQ(dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
    std::string spelling = path;
    // Sends 300 spellings twice each, 600 requests in all, for one file.
    for (int spellings = 0; spellings < 300; ++spellings) {
        for (int request = 0; request < 2; ++request) {
            EXPECT_EQ(answerOf(handler.HandleCommand(loadLibrary({spelling}))), loaded) << spelling;
        }
        // Adds a step that stays in the same directory: "/a/lib.so" becomes "/a/./lib.so", then
        // "/a/././lib.so". As text each path is new, while the file is the same.
        spelling.insert(nameStart, "./");
    }
    // Dropping one reference, the bridge's own, unloads the library.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    // As above, one dlclose for the lookup and one for the bridge; any reference left over from a
    // spelling would keep the library resident.
    dlclose(handle);
    dlclose(handle);
    EXPECT_EQ(dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
}
