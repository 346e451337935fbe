/*
 * Checks how component types are tied to text keys and how stores pass through JSON by those keys.
 * A registration gives a type its key; decode, addComponent and restoreComponents look the key up
 * and then read the data, while encodeContents asks the registry for the key to save under. The
 * restore tests hold one rule throughout: a store is added whole or not at all, and text the JSON
 * parser refuses is refused here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ecs/component_registry.h"
#include "ecs/components/basic.h"
#include "ecs/small_components.h"
#include "json/limits.h"

namespace tolvex {
namespace {

using testing::Hp;

// Braced values give counts first and owner second, while jsonFields lists owner first. Neither
// order shows in the saved bytes, whose member names are sorted.
struct Bag {
  std::map<std::string, std::int64_t> counts;
  std::string owner;
  friend bool operator==(const Bag&, const Bag&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("owner", &Bag::owner), json::field("counts", &Bag::counts));
  }
};

// Left out of SetUp's registrations on purpose, so that tests have a type with a store but no key.
struct Unkeyed {
  std::int64_t n = 0;
  static constexpr auto jsonFields() { return json::fields(json::field("n", &Unkeyed::n)); }
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.registerType<Hp>("hp");
    registry.registerType<Bag>("bag");
    // Ids count up from 0, so entities 0 to 19 are alive. Tests rely on 12 being among them and
    // 500 not.
    for (int i = 0; i < 20; ++i) world.createEntity();
  }
  ComponentRegistry registry;
  World world{3};
};

TEST_F(RegistryTest, DecodesAndAddsByKey) {
  // The unknown field "extra" is passed over rather than refused.
  const auto value = registry.decode("hp", json::toBytes(R"({"current":9,"extra":true})"));
  ASSERT_NE(std::any_cast<Hp>(&value), nullptr);
  EXPECT_EQ(std::any_cast<Hp>(value), Hp{9});
  EXPECT_EQ(std::any_cast<Hp>(registry.decode("hp", json::Value{{"current", 2}})), Hp{2});

  registry.addComponent("hp", json::toBytes(R"({"current":4})"), Entity{2}, world);
  EXPECT_EQ(world.getComponent<Hp>(Entity{2}), Hp{4});
  // One text has a field of the wrong type, the other is cut short. Both must fail before the
  // world is touched, so the Hp of 4 stays.
  EXPECT_THROW(registry.addComponent("hp", json::toBytes(R"({"current":"4"})"), Entity{2}, world), json::DecodeError);
  EXPECT_THROW(registry.addComponent("hp", json::toBytes("{"), Entity{2}, world), json::DecodeError);
  EXPECT_EQ(world.getComponent<Hp>(Entity{2}), Hp{4});
}

TEST_F(RegistryTest, UnknownKeysFailWithTheirName) {
  // This text would fail to parse, so getting a RegistryError instead of a decode error shows that
  // the key is looked up before the data is read.
  const json::Bytes anything = json::toBytes("not even json");
  const std::function<void()> calls[] = {
      [&] { registry.decode("helth", anything); },
      [&] { registry.addComponent("helth", anything, Entity{1}, world); },
      [&] { registry.restoreComponents("helth", anything, world); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const RegistryError& e) {
      EXPECT_EQ(std::string(e.what()), "No component registered for key: helth");
      EXPECT_EQ(e.errorCase(), RegistryError::Case::unknownComponentKey);
    }
  }
  EXPECT_STREQ(RegistryError::unregisteredType("Hp").what(), "Component type not registered: Hp");
  EXPECT_STREQ(RegistryError::typeMismatch("Hp").what(), "Type mismatch, expected: Hp");
}

TEST_F(RegistryTest, RegisteringAgainReplaces) {
  // A second key for the same type becomes the one keyFor reports, but the first still decodes, so
  // data written under the older key stays readable.
  registry.registerType<Hp>("health");
  EXPECT_EQ(registry.keyFor<Hp>(), "health");
  EXPECT_EQ(registry.key(componentTypeID<Hp>()), "health");
  EXPECT_EQ(std::any_cast<Hp>(registry.decode("hp", json::Value{{"current", 1}})), Hp{1});
  EXPECT_EQ(std::any_cast<Hp>(registry.decode("health", json::Value{{"current", 1}})), Hp{1});

  // Here a key changes its type: "hp" now decodes to Bag, and Hp remains reachable through
  // "health" alone.
  registry.registerType<Bag>("hp");
  const auto bag = registry.decode("hp", json::Value{{"owner", "o"}, {"counts", json::Value::object()}});
  EXPECT_NE(std::any_cast<Bag>(&bag), nullptr);
  auto keys = registry.allKeys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"bag", "health", "hp"}));
  EXPECT_EQ(registry.keyFor<Unkeyed>(), std::nullopt);
  // A save keeps each type once, under its last key: "bag" decodes but no
  // store is saved under it.
  EXPECT_EQ(registry.savedTypes(), (std::vector<std::pair<std::string, ComponentTypeID>>{
                                       {"health", componentTypeID<Hp>()}, {"hp", componentTypeID<Bag>()}}));
}

TEST_F(RegistryTest, RestoresAStoreSkippingNamesThatAreNotIds) {
  // A member name counts as an id when it reads as a number from 0 up that fits, so "+7" is entity
  // 7. The word, the negative number and the twenty-digit number, which is above the 64-bit range,
  // are skipped with their records and raise no error.
  registry.restoreComponents("hp", json::toBytes(R"({"12":{"current":1},"+7":{"current":2},"abc":{"current":3},
                                                     "-1":{"current":4},"99999999999999999999":{"current":5}})"),
                             world);
  EXPECT_EQ(world.entities<Hp>(), (std::vector<std::pair<Entity, Hp>>{{Entity{7}, Hp{2}}, {Entity{12}, Hp{1}}}));
}

TEST_F(RegistryTest, StoreTextIsReadWhateverItsLayout) {
  struct Case {
    const char* name;
    const char* data;
    std::vector<std::pair<Entity, Bag>> expected;
  };
  const Case cases[] = {
      {"empty", " { } ", {}},
      {"spaced out",
       "\n{ \"4\" : {\"owner\" : \"a\", \"counts\" : {\"x\":1}} ,\t\"2\":{\"owner\":\"b\",\"counts\":{}} }\n",
       {{Entity{2}, Bag{{}, "b"}}, {Entity{4}, Bag{{{"x", 1}}, "a"}}}},
      {"brackets and quotes inside texts",
       R"({"3":{"owner":"}],\"{[","counts":{"a,b}":2}}})",
       {{Entity{3}, Bag{{{"a,b}", 2}}, "}],\"{["}}}},
      {"escaped member name", R"({"\u0031\u0032":{"owner":"c","counts":{}}})", {{Entity{12}, Bag{{}, "c"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w(1);
    // Ids 0 to 12 must be alive, since a record for an entity that is not would make the restore
    // fail; 12 is the highest id in the cases.
    for (int i = 0; i < 13; ++i) w.createEntity();
    registry.restoreComponents("bag", json::toBytes(c.data), w);
    EXPECT_EQ(w.entities<Bag>(), c.expected);
  }
}

TEST_F(RegistryTest, AFailedRestoreAddsNothing) {
  struct Case {
    const char* name;
    const char* data;
  };
  // Several cases start with a record that is good by itself. It must not reach the world when
  // something after it fails, so records cannot be added while the text is still being read.
  const Case cases[] = {
      {"not an object", R"([{"current":1}])"},
      {"a bad record after good ones", R"({"1":{"current":1},"2":{"current":true}})"},
      {"an entity that is not alive", R"({"1":{"current":1},"500":{"current":2}})"},
      {"malformed", R"({"1":{"current":1})"},
      {"missing comma", R"({"1":{"current":1} "2":{"current":1}})"},
      {"trailing text", R"({"1":{"current":1}} x)"},
      {"empty value", R"({"1":,"2":{"current":1}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      registry.restoreComponents("hp", json::toBytes(c.data), world);
      ADD_FAILURE() << "restored";
    } catch (const std::runtime_error& e) {
      // The cases fail with different error types, for bad JSON and for an entity that is not
      // alive; std::runtime_error is the base that catches both.
      EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_TRUE(world.entities<Hp>().empty());
  }
  try {
    registry.restoreComponents("hp", json::toBytes(R"({"500":{"current":2}})"), world);
  } catch (const WorldRestoreError& e) {
    EXPECT_STREQ(e.what(), "Saved component 'hp' belongs to Entity(500), which is not among the living entities.");
  }
}

// A store's members are held to the rules of the whole document: whatever
// path reads the store, text that the parser refuses restores nothing and
// fails with the parser's own error.
TEST_F(RegistryTest, AStoreIsJudgedAsOneDocument) {
  registry.registerType<Position>(std::string(Position::componentKey));
  // A member whose value brings the document to `depth` brackets: the
  // store's and the record's, and arrays under an unknown field.
  const auto nestedTo = [](std::size_t depth) {
    // The store's and the record's braces are two of the levels, so a depth of 5 means 3 arrays. A
    // depth below 2 would wrap around, as the type is unsigned.
    const std::size_t arrays = depth - 2;
    return R"({"0":{"tile":{"x":3,"y":4},"deep":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}}";
  };
  struct Case {
    const char* name;
    std::string data;
    bool restores;
  };
  // The two depth cases sit on either side of json::maxNestingDepth. In the last case the later
  // "tile" wins, so each case that restores ends at (3, 4) and one check serves them all.
  const Case cases[] = {
      {"byte order mark after a colon", "{\"0\":\xEF\xBB\xBF{\"tile\":{\"x\":3,\"y\":4}}}", false},
      {"a member one level too deep", nestedTo(json::maxNestingDepth + 1), false},
      {"a member as deep as a document may be", nestedTo(json::maxNestingDepth), true},
      {"a repeated field, which only the full parser reads", R"({"0":{"tile":{"x":9,"y":9},"tile":{"x":3,"y":4}}})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w(1);
    w.createEntity();
    const json::Bytes data = json::toBytes(c.data);
    if (c.restores) {
      registry.restoreComponents("position", data, w);
      ASSERT_EQ(w.entities<Position>().size(), 1u);
      EXPECT_EQ(w.getComponent<Position>(Entity{0})->tile, (TileCoord{3, 4}));
      continue;
    }
    // The parser's message is taken first, from the same bytes, and compared below. This way the
    // test follows the parser's wording instead of repeating it.
    std::string parserSays;
    try {
      json::parse(data);
      ADD_FAILURE() << "the parser takes the whole store";
    } catch (const json::DecodeError& e) {
      parserSays = e.what();
    }
    try {
      registry.restoreComponents("position", data, w);
      ADD_FAILURE() << "restored";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), parserSays);
    }
    EXPECT_TRUE(w.entities<Position>().empty());
  }
}

TEST_F(RegistryTest, StoreEncodings) {
  world.addComponent(Hp{5}, Entity{12});
  world.addComponent(Hp{6}, Entity{3});
  const auto whole = world.store(componentTypeID<Hp>())->encodeContents(registry);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->first, "hp");
  // Parsed again before comparing, so the test fixes the members and their values but not the
  // order of the ids in the text.
  const auto members = json::parse(whole->second);
  ASSERT_TRUE(members.is_object());
  EXPECT_EQ(members.size(), 2u);
  EXPECT_EQ(members.at("3"), (json::Value{{"current", 6}}));
  EXPECT_EQ(members.at("12"), (json::Value{{"current", 5}}));

  // The same bag filled in two orders encodes to the same sorted bytes.
  Bag forward{{{"b", 2}, {"a", 1}}, "z"};
  Bag backward;
  backward.owner = "z";
  backward.counts.emplace("a", 1);
  backward.counts.emplace("b", 2);
  world.addComponent(forward, Entity{1});
  world.addComponent(backward, Entity{2});
  const auto* bags = world.store(componentTypeID<Bag>());
  EXPECT_EQ(bags->encodeOne(Entity{1}), json::toBytes(R"({"counts":{"a":1,"b":2},"owner":"z"})"));
  EXPECT_EQ(bags->encodeOne(Entity{1}), bags->encodeOne(Entity{2}));
  // Entity 3 is alive and has an Hp, but holds no Bag, so there is nothing to encode.
  EXPECT_EQ(bags->encodeOne(Entity{3}), std::nullopt);

  world.addComponent(Unkeyed{1}, Entity{1});
  // Without a key there is no name to save under, so a store that does hold a component is left
  // out.
  EXPECT_EQ(world.store(componentTypeID<Unkeyed>())->encodeContents(registry), std::nullopt);
  // With its last component gone the store still exists, but an empty store encodes to nothing
  // rather than to an empty object.
  world.removeComponent<Hp>(Entity{3});
  world.removeComponent<Hp>(Entity{12});
  EXPECT_EQ(world.store(componentTypeID<Hp>())->encodeContents(registry), std::nullopt);
}

}  // namespace
}  // namespace tolvex
