// The encoder's two ways to find the kind a payload value holds: by the std::any's manager
// (the fast path, where the build has it) and by the held type (everywhere else).
#include <gtest/gtest.h>

#include <any>
#include <vector>

#include "TestSupport.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"
#include "core/protocol/HeldKind.h"
#include "foreign/EveryKind.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Command::HeldKind;
using QuorvelNS::Cpp::Core::Command::Holds;
using QuorvelNS::Cpp::Core::Command::KindOfType;
using QuorvelNS::Cpp::Core::Command::SameTypeName;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;
using QuorvelNS::Cpp::Core::Protocol::KindOf;

// One value of every kind that decodes, as the decoder makes it inside the bridge (a nested
// command comes back as a std::shared_ptr<Command>).
std::vector<std::any> DecodedValues() {
    std::deque<std::any> payload = {true,
                                    static_cast<unsigned char>(0xFE),
                                    'c',
                                    -2,
                                    3u,
                                    int64_t{-4},
                                    uint64_t{5},
                                    1.5f,
                                    -2.5,
                                    std::string("ab"),
                                    std::u8string(u8"e"),
                                    std::u16string(u"x"),
                                    Command(Runtime::Cpp, CommandType::GetType, {7})};
    const auto root = std::make_shared<Command>(Runtime::Cpp, CommandType::Value, std::move(payload));
    const auto message = CommandSerializer().Encode(root, 0, ConnectionType::InMemory, {"0.0.0.0", 0});
    const auto decoded = CommandDeserializer(message).Decode();
    return std::vector<std::any>(decoded->payload.begin(), decoded->payload.end());
}

TEST(KindLookupTest, BothLookupsAgreeOnEveryValue) {
    std::vector<std::any> values = DecodedValues();
    for (auto made : {QuorvelTest::EveryKind(), QuorvelTest::ForeignEveryKind()}) {
        values.insert(values.end(), made.begin(), made.end());
    }
    values.insert(values.end(), {QuorvelTest::ForeignShort(), std::any(short{1}), std::any()});
    for (const std::any& value : values) {
        EXPECT_EQ(KindOf(value), KindOfType(value.type())) << value.type().name();
    }
}

// A value made in another library may come with a type_info of its own: it is known by the
// type's name, as libc++ on x86_64 macOS compares type_info objects by address only.
TEST(KindLookupTest, ValuesMadeInAnotherLibraryAreKnownByTypeName) {
    const std::deque<std::any> own = QuorvelTest::EveryKind();
    const std::deque<std::any> foreign = QuorvelTest::ForeignEveryKind();
    ASSERT_EQ(foreign.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_TRUE(SameTypeName(foreign[i].type(), own[i].type())) << own[i].type().name();
        EXPECT_EQ(KindOfType(foreign[i].type()), KindOfType(own[i].type())) << own[i].type().name();
    }
    EXPECT_TRUE(Holds<Command>(foreign[foreign.size() - 2]));
    EXPECT_TRUE(Holds<std::shared_ptr<Command>>(foreign.back()));
    EXPECT_FALSE(Holds<Command>(foreign.back()));
    EXPECT_FALSE(SameTypeName(typeid(long), typeid(long long)));
}

#if QUORVEL_KIND_BY_MANAGER
// The fast path is in use: a value the bridge made is known by its manager alone.
TEST(KindLookupTest, ManagerNamesEveryKindTheBridgeMakes) {
    for (const std::any& value : DecodedValues()) {
        EXPECT_NE(QuorvelNS::Cpp::Core::Protocol::KindByManager(value), HeldKind::None) << value.type().name();
    }
}
#endif

}  // namespace
