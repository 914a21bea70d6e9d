// The fault sweeps of SCAN: the robot answers two requests (a link, an
// unlink and a password change from one link; an area ordered from the
// uplink for another), once for every host call with that call failing
// (kind by kind) and once stopped dead at that call, each run followed by a
// clean SCAN. Checked after both runs: the requests are never torn and only
// their Received bit changes, a message to the sysop stays as it is, tables
// and configuration are old or new, never torn; after the clean run every
// request is carried out and answered once, and the uplink got its order
// once (twice at most for the one in flight at a stop); a run that did not
// do everything does not end with 0 and says what failed.
//
// Every point is swept with KESTOV_FULL_SWEEP=1; otherwise a fixed sample
// (KESTOV_SWEEP_SEED moves it).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "main/sweep_test_support.h"

namespace kestov {
namespace {

using testing::sweep_phase;
using testing::sweep_run;
using testing::tree_bytes;

constexpr long CI_STRIDE_FAULTS = 7;
constexpr long CI_STRIDE_STOPS = 5;

const std::string REPLY_SUBJECT = "Antwort auf Deinen Aenderungsrequest auf meinem System";
const std::string REFUSAL_SUBJECT = "Dein Arealinkrequest auf meinem System";

// The subscriptions of each link in userarea.kv (by main node); false when
// the file cannot be taken apart.
bool subscriptions(const std::string& bytes, std::map<uint16_t, std::set<std::string>>& subs) {
  size_t at = 0;
  while (at + 46 <= bytes.size()) {
    uint16_t node = testing::le16_at(bytes, at + 40);
    size_t count = testing::le16_at(bytes, at + 44);
    if (at + 46 + 52 * count > bytes.size()) return false;
    std::set<std::string>& tags = subs[node];
    for (size_t i = 0; i < count; ++i) tags.insert(std::string(bytes.c_str() + at + 46 + 52 * i));
    at += 46 + 52 * count;
  }
  return at == bytes.size();
}

// The password of the link with this main node in users.kv.
std::string password_of(const std::string& users, uint16_t node) {
  for (size_t at = 0; at + 950 <= users.size(); at += 950)
    if (testing::le16_at(users, at + 40) == node) return std::string(users.c_str() + at + 84);
  return "";
}

class ScanSweepTest : public testing::sweep_test {
 protected:
  void SetUp() override {
    sweep_test::SetUp();
    fresh_node();
    sweep_run r = clean_run(WORDS);
    ASSERT_EQ(r.code, 0) << r.console;
    reference_summary = summary(testing::read_tree(root()));
    std::vector<std::string> problems = check(testing::read_tree(root()), sweep_phase::clean_after_fault, r);
    ASSERT_TRUE(problems.empty()) << problems.front() << "\n" << r.console;
  }

  // What the robot sent: replies to each link and orders to the uplink.
  struct sent_mail {
    std::map<uint16_t, int> replies;
    int orders = 0;
    std::vector<std::string> problems;
  };

  // A message the robot was writing when a fault or a stop came may be cut
  // short (the netmail writer keeps what it has of a reply); it counts as
  // sent. A request answered again after a stop finds the password it changed
  // and is refused: that refusal counts as its second answer.
  sent_mail mail(const tree_bytes& now) {
    sent_mail m;
    for (const testing::stored_msg& msg : testing::stored_messages(now)) {
      if (msg.name == "1.msg" || msg.name == "2.msg" || msg.name == "3.msg") continue;
      if (msg.subject == REPLY_SUBJECT || (msg.dest_node == 2 && msg.subject == REFUSAL_SUBJECT)) {
        ++m.replies[msg.dest_node];
      } else if (msg.dest_node == 1 && msg.subject == "UPPW") {
        if (msg.text.find("NEWAREA\r\n") != std::string::npos) ++m.orders;
      } else {
        m.problems.push_back(msg.name + " to 2:240/" + std::to_string(msg.dest_node) + " \"" + msg.subject + "\"");
      }
    }
    return m;
  }

  // The tables, the requests' attributes and the mail sent.
  node_summary summary(const tree_bytes& now) {
    node_summary s;
    for (const char* name : {"home/kestov.cfg", "home/groups.kv", "home/areas.kv", "home/users.kv", "home/userarea.kv"})
      s[name] = now.count(name) ? now.at(name) : std::string("(none)");
    for (const char* name : {"net/1.msg", "net/2.msg"})
      s[name] = now.count(name) ? std::to_string(testing::le16_at(now.at(name), 186)) : std::string("(none)");
    sent_mail m = mail(now);
    for (const auto& [node, n] : m.replies) s["reply to " + std::to_string(node)] = std::to_string(n);
    s["orders"] = std::to_string(m.orders);
    return s;
  }

  std::vector<std::string> check(const tree_bytes& now, sweep_phase p, const sweep_run& run) {
    std::vector<std::string> problems = testing::table_problems(now, original);
    sent_mail m = mail(now);
    problems.insert(problems.end(), m.problems.begin(), m.problems.end());

    // The requests: only their Received bit may change; the sysop's message
    // not at all.
    // A request that could not be marked is deleted instead: gone, it
    // counts as taken.
    std::map<std::string, bool> received;
    for (const char* name : {"net/1.msg", "net/2.msg", "net/3.msg"}) {
      if (!now.count(name)) {
        if (std::string(name) == "net/3.msg") problems.push_back("the message to the sysop is gone");
        received[name] = true;
        continue;
      }
      std::string bytes = now.at(name);
      const std::string& old = original.at(name);
      uint16_t attribute = bytes.size() >= 190 ? testing::le16_at(bytes, 186) : 0;
      received[name] = (attribute & testing::SWEEP_MSG_RECEIVED) != 0;
      if (bytes.size() == old.size() && bytes.size() >= 190) bytes[186] = old[186];
      if (bytes != old) problems.push_back(std::string(name) + " is torn");
    }
    if (received["net/3.msg"]) problems.push_back("the message to the sysop was marked");

    // What the requests ask for.
    std::map<uint16_t, std::set<std::string>> subs;
    if (now.count("home/userarea.kv")) subscriptions(now.at("home/userarea.kv"), subs);
    std::vector<std::string> area_keys;
    if (now.count("home/areas.kv")) testing::record_keys(now.at("home/areas.kv"), 782, 0, area_keys);
    std::string password = now.count("home/users.kv") ? password_of(now.at("home/users.kv"), 2) : "";
    bool first_done = subs[2] == std::set<std::string>{"ALT", "FILES"} && password == "NEUPW";
    bool area_there = std::find(area_keys.begin(), area_keys.end(), "NEWAREA") != area_keys.end();
    bool second_done = subs[4] == std::set<std::string>{"NEWAREA", "PASS"} && area_there;

    // A request marked as taken has been carried out (or stays for the
    // next run, unmarked).
    if (received["net/1.msg"] && !first_done) problems.push_back("request 1 is marked but was not carried out");
    if (received["net/2.msg"] && !second_done) problems.push_back("request 2 is marked but was not carried out");

    // A failure of the log or the area action log ends the program at once,
    // as a stop does: the request in hand is answered again.
    // A failure of the log or the area action log ends the program at once,
    // as a stop does: the request in hand is answered again.
    const int most = testing::ended_at_once(run) ? 2 : testing::most_copies(p);
    struct answer {
      const char* what;
      int sent;
      int request;
    };
    std::set<int> doubled;
    for (const answer& a : {answer{"the reply to 2:240/2", m.replies[2], 1}, answer{"the reply to 2:240/4", m.replies[4], 2},
                            answer{"the order to the uplink", m.orders, 2}}) {
      if (a.sent > most) problems.push_back(std::string(a.what) + " went out " + std::to_string(a.sent) + " times");
      if (a.sent > 1) doubled.insert(a.request);
      bool due = testing::is_clean(p) || received[a.request == 1 ? "net/1.msg" : "net/2.msg"];
      if (due && a.sent == 0) problems.push_back(std::string(a.what) + " never went out");
    }
    if (doubled.size() > 1) problems.push_back("both requests were answered twice");
    if (testing::is_clean(p)) {
      if (!first_done || !received["net/1.msg"]) problems.push_back("the clean run did not finish request 1");
      if (!second_done || !received["net/2.msg"]) problems.push_back("the clean run did not finish request 2");
    }
    add_run_problems(problems, p, run, summary(now), reference_summary);
    return problems;
  }

  const std::vector<std::string> WORDS = {"SCAN"};
  node_summary reference_summary;
};

TEST_F(ScanSweepTest, EveryHostCallFailingKindByKind) {
  sweep_faults("SCAN", WORDS, CI_STRIDE_FAULTS,
               [this](const tree_bytes& now, sweep_phase p, const sweep_run& run) { return check(now, p, run); });
}

TEST_F(ScanSweepTest, StoppedDeadAtEveryHostCall) {
  sweep_stops("SCAN", WORDS, CI_STRIDE_STOPS,
              [this](const tree_bytes& now, sweep_phase p, const sweep_run& run) { return check(now, p, run); });
}

}  // namespace
}  // namespace kestov
