#include "platform/name_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestov {
namespace {

// What the table holds, as an ordinary map: form -> spelling (empty: the form
// itself).
using model = std::map<std::string, std::string>;

model contents(const name_table& t) {
  model m;
  size_t pairs = 0;
  for (const auto& [form, spelling] : t) {
    m.emplace(std::string(form), std::string(spelling));
    ++pairs;
  }
  EXPECT_EQ(pairs, m.size()) << "a form was iterated twice";
  return m;
}

// Every name of the model is found with its spelling, the table has no
// other, and the iteration yields exactly the model's pairs.
void expect_holds(const name_table& t, const model& m) {
  ASSERT_EQ(t.size(), m.size());
  for (const auto& [form, spelling] : m) {
    std::optional<std::string_view> found = t.find(form);
    ASSERT_TRUE(found) << "missing: " << form;
    ASSERT_EQ(*found, spelling) << "form " << form;
  }
  EXPECT_EQ(contents(t), m);
}

std::string numbered(const char* format, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

TEST(NameTable, EmptyTableFindsNothing) {
  name_table t;
  EXPECT_EQ(t.size(), 0u);
  EXPECT_TRUE(t.empty());
  EXPECT_FALSE(t.find("a.msg"));
  EXPECT_FALSE(t.find(""));
  EXPECT_FALSE(t.erase("a.msg"));
  EXPECT_FALSE(t.set_spelling("a.msg", "A.MSG"));
  EXPECT_TRUE(t.begin() == t.end());
}

// One table, one step after the other: each step's result and then what a
// lookup of that form answers.
TEST(NameTable, OperationsInSequence) {
  enum op_kind { INSERT, SET, ERASE };
  struct step {
    op_kind op;
    const char* form;
    const char* spelling;
    bool result;                   // of the operation
    std::optional<const char*> after;  // find(form) afterwards
  };
  const step steps[] = {
      {INSERT, "20001.msg", "", true, ""},
      {INSERT, "kv00002a.tic", "KV00002A.TIC", true, "KV00002A.TIC"},
      // A form that is there keeps its spelling.
      {INSERT, "20001.msg", "20001.MSG", false, ""},
      {INSERT, "kv00002a.tic", "", false, "KV00002A.TIC"},
      {SET, "20001.msg", "20001.Msg", true, "20001.Msg"},
      // Same length: written over in place.
      {SET, "20001.msg", "20001.MSG", true, "20001.MSG"},
      // Back to the form itself.
      {SET, "kv00002a.tic", "", true, ""},
      {SET, "missing.tic", "MISSING.TIC", false, std::nullopt},
      {ERASE, "20001.msg", "", true, std::nullopt},
      {ERASE, "20001.msg", "", false, std::nullopt},
      {INSERT, "20001.msg", "20001.mSG", true, "20001.mSG"},
      {ERASE, "kv00002a.tic", "", true, std::nullopt},
      {INSERT, "", "", true, ""},
      {ERASE, "", "", true, std::nullopt},
  };
  name_table t;
  model m;
  for (const step& s : steps) {
    SCOPED_TRACE(std::string(s.op == INSERT ? "insert " : s.op == SET ? "set " : "erase ") + "\"" + s.form +
                 "\" \"" + s.spelling + "\"");
    bool result = false;
    switch (s.op) {
      case INSERT:
        result = t.try_emplace(s.form, s.spelling);
        if (result) m[s.form] = s.spelling;
        break;
      case SET:
        result = t.set_spelling(s.form, s.spelling);
        if (result) m[s.form] = s.spelling;
        break;
      case ERASE:
        result = t.erase(s.form);
        m.erase(s.form);
        break;
    }
    EXPECT_EQ(result, s.result);
    std::optional<std::string_view> found = t.find(s.form);
    if (s.after) {
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, *s.after);
    } else {
      EXPECT_FALSE(found);
    }
    expect_holds(t, m);
  }
}

// Name families of the kind a node's directories hold; each must spread over
// the slots (a poor hash piles such names into long runs).
TEST(NameTable, ManyNamesAcrossGrowthsAreAllFound) {
  struct family {
    const char* format;
    int count;
  };
  const family families[] = {
      {"%d.msg", 120000}, {"kv%05xa.tic", 50000}, {"%08x.pkt", 20000},
      {"%d", 10000},      {"a%dz", 10000},        {"f%07d.zip.long-tail-name", 10000},
  };
  for (const family& f : families) {
    SCOPED_TRACE(f.format);
    name_table t;
    model m;
    size_t growths = 0;
    size_t slots = t.slot_count();
    for (int n = 1; n <= f.count; ++n) {
      std::string form = numbered(f.format, n);
      std::string spelling = n % 3 == 0 ? upper(form) : std::string();
      ASSERT_TRUE(t.try_emplace(form, spelling)) << form;
      m.emplace(form, spelling);
      if (t.slot_count() != slots) {
        ++growths;
        slots = t.slot_count();
        if (growths % 3 == 0) expect_holds(t, m);  // right after a growth
      }
    }
    EXPECT_GE(growths, 10u);
    expect_holds(t, m);
    name_table::layout l = t.stats();
    // At most 5/8 taken, and the slots no more than needed.
    EXPECT_LE(t.size() * 8, l.slots * 5);
    EXPECT_GT(t.size() * 16, l.slots * 5);
    // Linear probing at this load averages under two slots per lookup; runs
    // of same-looking names would make it many.
    EXPECT_LT(l.mean_probe, 2.2);
    EXPECT_LT(l.longest_probe, 100u);
    EXPECT_EQ(l.dead_bytes, 0u);
  }
}

TEST(NameTable, ReserveMakesRoomWithoutGrowing) {
  name_table t;
  t.reserve(50000);
  size_t slots = t.slot_count();
  EXPECT_GE(slots * 5, 50000u * 8);
  for (int n = 0; n < 50000; ++n) ASSERT_TRUE(t.try_emplace(numbered("kv%05xa.tic", n), ""));
  EXPECT_EQ(t.slot_count(), slots);
  t.reserve(10);  // never shrinks
  EXPECT_EQ(t.slot_count(), slots);
  EXPECT_EQ(t.size(), 50000u);
}

TEST(NameTable, ClearForgetsEveryNameAndKeepsTheRoom) {
  name_table t;
  for (int n = 0; n < 1000; ++n) t.try_emplace(numbered("%d.msg", n), n % 2 ? numbered("%d.MSG", n) : "");
  size_t slots = t.slot_count();
  t.clear();
  EXPECT_EQ(t.size(), 0u);
  EXPECT_TRUE(t.begin() == t.end());
  EXPECT_EQ(t.slot_count(), slots);
  EXPECT_EQ(t.arena_bytes(), 0u);
  for (int n = 0; n < 1000; ++n) ASSERT_FALSE(t.find(numbered("%d.msg", n))) << n;
  model m;
  for (int n = 500; n < 700; ++n) {
    ASSERT_TRUE(t.try_emplace(numbered("%d.msg", n), "x"));
    m[numbered("%d.msg", n)] = "x";
  }
  expect_holds(t, m);
}

// Erasing any one name of any small table leaves every other one found. Small
// tables of many different name sets put runs across the end of the slots and
// names displaced from their home slot right after the one erased.
TEST(NameTable, EraseKeepsEveryOtherNameFound) {
  size_t checked = 0;
  for (int set = 0; set < 150; ++set) {
    for (int count : {3, 9, 10, 19, 20}) {
      name_table full;
      model m;
      for (int n = 0; n < count; ++n) {
        std::string form = numbered("s%d", set) + numbered("-%d.msg", n);
        full.try_emplace(form, n % 2 ? upper(form) : "");
        m[form] = n % 2 ? upper(form) : "";
      }
      for (const auto& [gone, spelling] : m) {
        SCOPED_TRACE("set " + std::to_string(set) + " of " + std::to_string(count) + ", erased " + gone);
        name_table t = full;
        ASSERT_TRUE(t.erase(gone));
        EXPECT_FALSE(t.find(gone));
        model rest = m;
        rest.erase(gone);
        expect_holds(t, rest);
        // And back in, under another spelling.
        ASSERT_TRUE(t.try_emplace(gone, "again"));
        rest[gone] = "again";
        expect_holds(t, rest);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 150u * (3 + 9 + 10 + 19 + 20));
}

// Files come and go for a long time at about the same number: the table
// stays the same size, its arena bounded, every live name found and none of
// those erased.
TEST(NameTable, LongEraseInsertChurnStaysBounded) {
  const int LIVE = 3000;
  const int ROUNDS = 100000;
  name_table t;
  std::vector<std::string> live;
  std::set<std::string> erased;
  std::unordered_map<std::string, std::string> spellings;
  int next = 0;
  auto add = [&] {
    std::string form = numbered("%d.msg", next);
    std::string spelling = next % 4 == 0 ? upper(form) : "";
    ++next;
    ASSERT_TRUE(t.try_emplace(form, spelling));
    live.push_back(form);
    spellings[form] = spelling;
  };
  for (int n = 0; n < LIVE; ++n) add();
  size_t live_bytes = t.arena_bytes();
  size_t slots = t.slot_count();
  std::mt19937 random(7);
  for (int round = 0; round < ROUNDS; ++round) {
    size_t k = random() % live.size();
    ASSERT_TRUE(t.erase(live[k])) << live[k];
    erased.insert(live[k]);
    spellings.erase(live[k]);
    live[k] = live.back();
    live.pop_back();
    add();
    // A spelling changed now and then, to another length: its old bytes die.
    if (round % 7 == 0) {
      const std::string& form = live[random() % live.size()];
      std::string spelling = spellings[form].empty() ? upper(form) : "";
      ASSERT_TRUE(t.set_spelling(form, spelling));
      spellings[form] = spelling;
    }
    ASSERT_EQ(t.size(), static_cast<size_t>(LIVE));
    ASSERT_EQ(t.slot_count(), slots) << "round " << round;
    // Names grow by a digit or two over the run; dead bytes at most as many
    // as live ones, plus what a small arena may keep.
    ASSERT_LE(t.arena_bytes(), 2 * (live_bytes + LIVE * 4) + 4096) << "round " << round;
  }
  EXPECT_LT(t.stats().mean_probe, 2.2);
  for (const std::string& form : live) {
    std::optional<std::string_view> found = t.find(form);
    ASSERT_TRUE(found) << form;
    EXPECT_EQ(*found, spellings[form]) << form;
  }
  for (const std::string& form : erased) ASSERT_FALSE(t.find(form)) << form;
  model m(spellings.begin(), spellings.end());
  EXPECT_EQ(contents(t), m);
}

std::string form_of_length(size_t length) {
  std::string form(length, ' ');
  for (size_t i = 0; i < length; ++i) form[i] = static_cast<char>('a' + (i * 7 + length) % 26);
  return form;
}

// Lengths around the boundaries of the record's length bytes and of the
// eight-byte hash steps.
TEST(NameTable, NamesOfAnyLength) {
  const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 127, 128, 255, 256, 16383, 16384, 100000};
  name_table t;
  model m;
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string form = form_of_length(length);
    std::string spelling = length % 2 ? upper(form) : "";
    ASSERT_TRUE(t.try_emplace(form, spelling));
    m[form] = spelling;
    // A name one byte shorter or longer is another name.
    if (length > 0) {
      EXPECT_EQ(t.find(form.substr(1)).has_value(), m.count(form.substr(1)) == 1);
    }
    EXPECT_FALSE(t.find(form + "a"));
    expect_holds(t, m);
  }
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string form = form_of_length(length);
    std::string spelling = m[form].empty() ? upper(form) : "";
    ASSERT_TRUE(t.set_spelling(form, spelling));
    m[form] = spelling;
    expect_holds(t, m);
  }
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string form = form_of_length(length);
    ASSERT_TRUE(t.erase(form));
    m.erase(form);
    EXPECT_FALSE(t.find(form));
    expect_holds(t, m);
  }
  EXPECT_EQ(t.arena_bytes(), 0u);
}

// A spelling handed in as a view of the table's own bytes stays right while
// the table grows or moves its bytes.
TEST(NameTable, ViewsOfItsOwnBytesMayBeHandedIn) {
  name_table t;
  ASSERT_TRUE(t.try_emplace("first.tic", "FIRST.TIC"));
  for (int n = 0; n < 5000; ++n) {
    std::string_view spelling = *t.find("first.tic");
    ASSERT_TRUE(t.try_emplace(numbered("%d.tic", n), spelling)) << n;
  }
  for (int n = 0; n < 5000; ++n) ASSERT_EQ(*t.find(numbered("%d.tic", n)), "FIRST.TIC") << n;
  // The form itself as a view of its own record, to a spelling of another
  // length and back.
  for (const auto& [form, spelling] : t) {
    if (form != "7.tic") continue;
    ASSERT_TRUE(t.set_spelling(form, "7.Tic-longer"));
    break;
  }
  EXPECT_EQ(*t.find("7.tic"), "7.Tic-longer");
  std::string_view other = *t.find("8.tic");
  ASSERT_TRUE(t.set_spelling("7.tic", other));
  EXPECT_EQ(*t.find("7.tic"), "FIRST.TIC");
  EXPECT_EQ(t.size(), 5001u);
}

// Random operations against an ordinary map: every answer the same.
TEST(NameTable, AgreesWithAnOrdinaryMap) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    name_table t;
    model m;
    // Few distinct names, so that operations meet names that are there.
    const int NAMES = 2000;
    for (int round = 0; round < 100000; ++round) {
      std::string form = numbered("%d.pkt", static_cast<int>(random() % NAMES));
      std::string spelling;
      switch (random() % 3) {
        case 0: break;
        case 1: spelling = upper(form); break;
        case 2: spelling = form + "-renamed-at-length"; break;
      }
      unsigned op = random() % 100;
      SCOPED_TRACE("round " + std::to_string(round) + " op " + std::to_string(op) + " " + form);
      if (op < 40) {
        bool inserted = m.emplace(form, spelling).second;
        ASSERT_EQ(t.try_emplace(form, spelling), inserted);
      } else if (op < 65) {
        ASSERT_EQ(t.erase(form), m.erase(form) == 1);
      } else if (op < 80) {
        auto it = m.find(form);
        if (it != m.end()) it->second = spelling;
        ASSERT_EQ(t.set_spelling(form, spelling), it != m.end());
      } else if (op < 99) {
        auto it = m.find(form);
        std::optional<std::string_view> found = t.find(form);
        ASSERT_EQ(found.has_value(), it != m.end());
        if (found) {
          ASSERT_EQ(*found, it->second);
        }
      } else if (round % 20 == 0) {
        t.clear();
        m.clear();
      }
      ASSERT_EQ(t.size(), m.size());
      if (round % 1000 == 0) expect_holds(t, m);
    }
    expect_holds(t, m);
  }
}

}  // namespace
}  // namespace kestov
