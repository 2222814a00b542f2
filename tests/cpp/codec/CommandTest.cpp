/*
 * Pins down how Command handles its payload, a deque of std::any. Adding an element changes the
 * command in place and returns a separate copy, while dropping the first one leaves the command
 * alone and returns the rest. Copies are deep for values held directly but share whatever is held
 * by shared_ptr. The last tests cover how a held kind is recognised and what releasing a tree must
 * leave alive.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/command/Command.h"
#include "core/command/CommandTree.h"
#include "core/command/HeldType.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Command::Holds;
using QuorvelNS::Cpp::Core::Command::ReleaseTree;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;

// Suits payloads of ints only: any other kind makes any_cast throw std::bad_any_cast, which fails
// the test.
std::vector<int> Ints(const Command& command) {
    std::vector<int> values;
    for (const auto& value : command.payload) {
        values.push_back(std::any_cast<int>(value));
    }
    return values;
}

// Builds a new command on each call, so a test may change its own without affecting another.
Command Abc() {
    return Command(Runtime::Cpp, CommandType::LoadLibrary, {1, 2, 3});
}

TEST(CommandTest, DropFirstPayloadArgumentReturnsTheRestAndKeepsTheCommand) {
    Command command = Abc();
    const auto rest = command.DropFirstPayloadArgument();
    EXPECT_EQ(Ints(*rest), (std::vector<int>{2, 3}));
    EXPECT_EQ(Ints(command), (std::vector<int>{1, 2, 3}));

    // Dropping from an empty payload is no error: the result is empty too, and runtime and command
    // type are carried over.
    Command empty(static_cast<Runtime>(3), CommandType::GetType, {});
    const auto stillEmpty = empty.DropFirstPayloadArgument();
    EXPECT_TRUE(stillEmpty->payload.empty());
    EXPECT_EQ(stillEmpty->runtime, static_cast<Runtime>(3));
    EXPECT_EQ(stillEmpty->commandType, CommandType::GetType);
}

TEST(CommandTest, AddingChangesTheCommandAndReturnsAnIndependentCopy) {
    Command command(Runtime::Cpp, CommandType::Value, {1, 2});
    // The copy is taken after the insertion, so it holds 0 as well.
    const auto copy = command.AddArgToPayloadOnBeggining(std::any(0));
    EXPECT_EQ(Ints(command), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Ints(*copy), (std::vector<int>{0, 1, 2}));

    // The command now holds -1, 0, 1, 2. The copy keeping three elements shows that the two do not
    // share a payload.
    command.AddArgToPayloadOnBeggining(std::any(-1));
    EXPECT_EQ(Ints(*copy), (std::vector<int>{0, 1, 2}));
}

TEST(CommandTest, ListsAreAddedAsOneElement) {
    Command command = Abc();
    // The list has the same type as the payload itself, so it could be spliced in by mistake.
    // Three ints plus two lists make 5 elements; splicing would make 9.
    std::deque<std::any> list{7, 8, 9};
    command.AddArgToPayload(list);
    command.AddArgToPayloadOnBeggining(list);
    ASSERT_EQ(command.payload.size(), 5u);
    EXPECT_EQ(std::any_cast<std::deque<std::any>>(command.payload.front()).size(), 3u);
    EXPECT_EQ(std::any_cast<std::deque<std::any>>(command.payload.back()).size(), 3u);
    // The caller's list is copied, not moved from, which is why it could be added twice.
    EXPECT_EQ(list.size(), 3u);
}

TEST(CommandTest, NestedCommandValueIsACopy) {
    Command outer(Runtime::Cpp, CommandType::LoadLibrary, {});
    Command inner = Abc();
    outer.AddArgToPayloadOnBeggining(inner);
    // Reaches only the local command: the payload holds its own copy, made when the command was
    // added.
    inner.payload.clear();
    EXPECT_EQ(Ints(std::any_cast<Command>(outer.payload.front())), (std::vector<int>{1, 2, 3}));
}

TEST(CommandTest, CopiesShareCommandsHeldBySharedPointer) {
    auto shared = std::make_shared<Command>(Abc());
    Command command(Runtime::Cpp, CommandType::Value, {shared});
    // Copies the shared_ptr, not the command behind it, so clearing through `shared` is visible
    // here. A command held by value behaves the other way.
    Command copy = command;
    shared->payload.clear();
    EXPECT_TRUE(std::any_cast<std::shared_ptr<Command>>(copy.payload[0])->payload.empty());
}

TEST(CommandTest, SetPayloadReplacesOneElementAndRefusesIndexesOutside) {
    Command command = Abc();
    command.setPayload(1, std::string("v"));
    ASSERT_EQ(command.payload.size(), 3u);
    EXPECT_EQ(std::any_cast<std::string>(command.payload[1]), "v");
    EXPECT_EQ(std::any_cast<int>(command.payload[2]), 3);
    // Index 3 is one past the last of three elements: setPayload replaces and never appends. -1
    // has to be refused as well, not wrapped around to some large index.
    EXPECT_THROW(command.setPayload(3, 0), std::out_of_range);
    EXPECT_THROW(command.setPayload(-1, 0), std::out_of_range);
}

}  // namespace

namespace {

// Known to this test file alone, so it cannot be among the usual kinds and has to be matched by
// name.
struct NotAUsualKind {
    int value;
};

}  // namespace

TEST(CommandTest, HoldsTellsUsualAndOtherKindsApart) {
    // Usual kinds are told apart by address, other kinds by name; both must give the same answers.
    const auto nested = std::make_shared<Command>(Runtime::Cpp, CommandType::Value);
    // No row has more than one flag set. The int and the empty value have none, because neither is
    // among the five types asked for.
    const struct {
        const char* name;
        std::any value;
        bool isString, isTextPointer, isSharedCommand, isCommand, isOther;
    } cases[] = {
        {"string", std::string("a"), true, false, false, false, false},
        {"text pointer", static_cast<const char*>("a"), false, true, false, false, false},
        {"int", 1, false, false, false, false, false},
        {"shared command", nested, false, false, true, false, false},
        {"command value", Command(Runtime::Cpp, CommandType::Value), false, false, false, true, false},
        {"other kind", NotAUsualKind{1}, false, false, false, false, true},
        {"empty", std::any(), false, false, false, false, false},
    };
    // Each row is put to all five questions, so a false match is caught as well as a missed one.
    for (const auto& c : cases) {
        EXPECT_EQ(Holds<std::string>(c.value), c.isString) << c.name;
        EXPECT_EQ(Holds<const char*>(c.value), c.isTextPointer) << c.name;
        EXPECT_EQ(Holds<std::shared_ptr<Command>>(c.value), c.isSharedCommand) << c.name;
        EXPECT_EQ(Holds<Command>(c.value), c.isCommand) << c.name;
        EXPECT_EQ(Holds<NotAUsualKind>(c.value), c.isOther) << c.name;
    }
}

TEST(CommandTest, ReleaseTreeLeavesWhatIsHeldElsewhere) {
    // Nested by pointer and by value; the innermost is also held by the test.
    const auto innermost = std::make_shared<Command>(Runtime::Cpp, CommandType::Value, std::deque<std::any>{7});
    Command middle(Runtime::Cpp, CommandType::Value, {innermost});
    // The deque type is spelled out because make_shared cannot deduce a braced list. Moving
    // `middle` in leaves the tree as the only other owner of the innermost command.
    auto root = std::make_shared<Command>(Runtime::Cpp, CommandType::Value, std::deque<std::any>{std::move(middle)});
    // Passing root by move gives up the test's reference, so the call can take the whole tree
    // apart.
    ReleaseTree(std::move(root));
    // A count of 1 means that both outer levels are gone. The payload check below shows that a
    // command with another owner was not emptied on the way.
    ASSERT_EQ(innermost.use_count(), 1);
    EXPECT_EQ(Ints(*innermost), (std::vector<int>{7}));
}
