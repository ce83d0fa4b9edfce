// The configuration, and what the agent knows of its host.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "Tovik/config/config.h"
#include "Tovik/config/config_line.h"
#include "Tovik/config/host_address.h"
#include "Tovik/traced.h"

namespace {

// A configuration file of its own, read into the agent's variables.
class ConfigTest : public testing::Test {
 protected:
  ConfigTest() { gSendInfo = &info_; }
  ~ConfigTest() override { gSendInfo = nullptr; }
  int Read(const std::string& text, const std::string& name = "conf") {
    support::SetText(m_sz_configfile, folder_.Write(name, text));
    return ReadCfg();
  }
  support::TempFolder folder_;
  SEND_INFO info_{};
};

TEST_F(ConfigTest, ReadsKeysOfEveryType) {
  ASSERT_EQ(
      Read("BASE_PATH /opt/a/\n;PROC_NAME a\n:PROC_NAME b\n/PROC_NAME c\n#PROC_NAME d\n  ; PROC_NAME e\n"
           "  PROC_NAME \t stt server  \nLOG_LEVEL 3   \nASR_PORT 12x\nCPU_OVER_VALUE 90\n"
           "PROC_FIlE ./bin/stt\nPROC_FILE ./ignored\nALARM_A 10.0.0.1:9000\nALARM_B nocolon\n"),
      1);
  EXPECT_STREQ(m_sz_proc_name, "stt server");
  EXPECT_EQ(m_log_level, 3);
  EXPECT_EQ(m_PROC_PORT, 12);
  EXPECT_EQ(info_.cpu_over_value, 90);
  EXPECT_STREQ(g_szDebugMsg, "ReadCfg : PROC_NAME( stt server ), PROC_FIlE( /opt/a/bin/stt )");
  ASSERT_EQ(info_.server_count, 2);
  EXPECT_STREQ(info_.servers[0].address, "10.0.0.1");
  EXPECT_EQ(info_.servers[0].port, 9000);
  EXPECT_STREQ(info_.servers[1].address, "nocolon");
  EXPECT_EQ(info_.servers[1].port, 0);
  EXPECT_EQ(info_.servers[1].index, 1);
}

TEST_F(ConfigTest, AUrlThatIsNoneCountsAsAbsentAndShowsNoPassword) {
  ASSERT_EQ(Read("MAIL_URL smtps://mail.example.com:465\nMAIL_TLS 2\n"), 1);
  EXPECT_STREQ(m_mail_url, "smtps://mail.example.com:465");
  ASSERT_EQ(Read("MAIL_URL smtp://user:secret@mail\nMAIL_TLS 3\n"), 1);
  EXPECT_STREQ(m_mail_url, "");
  EXPECT_EQ(test::MessagesOf(TraceBadOptions),
            (test::Lines{"WARN MAIL_URL: \"***\" is no value for it and counts as absent",
                         "WARN MAIL_TLS: \"3\" is no value for it and counts as absent"}));
}

TEST_F(ConfigTest, AValueIsLeftOverFromTheLineBefore) {
  ASSERT_EQ(Read("PROC_NAME first\nSHELL_METHOD start\n;a b\n:a b\n/a b\nWATCHDOG_NAME"), 1);
  EXPECT_STREQ(m_sz_watchdog_name, "start");
  ASSERT_EQ(Read("ALARM_A 1.2.3.4:5\nPROC_NAME  \n"), 1);
  EXPECT_STREQ(m_sz_proc_name, "\n");
  ASSERT_EQ(Read("LOG_LEVEL 2\n", "a%d%nb"), 1);
  EXPECT_EQ(m_log_level, 2);
  EXPECT_EQ(info_.server_count, 1) << "outlives a file without servers";
  m_sz_configfile[0] = '\0';
  EXPECT_EQ(ReadCfg(), -1);
}

TEST_F(ConfigTest, HoldsAtItsLimits) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += "ALARM_A 10.0.0.1:" + std::to_string(i) + "\n";
  text += "PROC_NAME " + std::string(100'000, 'x') + "\n" + std::string(5000, '\0') + "\nLOG_LEVEL 4\n";
  ASSERT_EQ(Read(text), 1);
  EXPECT_EQ(info_.server_count, 100);
  EXPECT_EQ(info_.servers[99].index, 99);
  EXPECT_EQ(info_.servers[99].port, 99);
  EXPECT_EQ(std::strlen(m_sz_proc_name), 1023U - std::strlen("PROC_NAME "));
  EXPECT_EQ(m_log_level, 4);
}

TEST(ConfigLineTest, TrimsFewerBlanksTheShorterTheValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"3   \n", "3  "}, {"abcdef  \r\n", "abcdef"}, {"\n", "\n"}, {"\r\n", "\r"}, {"", ""}, {"a\n", "a"}};
  for (const auto& [text, trimmed] : cases) {
    std::string value = text;
    TrimValue(&value);
    EXPECT_EQ(value, trimmed);
  }
}

TEST(ConfigLineTest, ExpandsTheFileNameByItself) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b.conf", "/a/b.conf"}, {"a%%b%d%n%", "a%b%d%n%"}, {"x%s%s", "xx%s%s%s"}};
  for (const auto& [name, expanded] : cases) EXPECT_EQ(ConfigFileName(name), expanded);
}

TEST(OptionTest, TakesDigitsUpToItsLimit) {
  for (const int64_t value : {0, 7, 100}) EXPECT_EQ(OptionValue(std::to_string(value), 100), value);
  for (const char* text : {"101", "-1", "7x", "x", "\n", "", " 7", "99999999999999999999"})
    EXPECT_FALSE(OptionValue(text, 100)) << text;
}

TEST(FullPathTest, FollowsTheFirstCharacter) {
  const std::tuple<const char*, int, const char*> cases[] = {
      {"/abs", 1, "/abs"}, {"./log/", 1, "/opt/a/log/"}, {"../x", 1, "/opt/a//x"},
      {".", 1, "/opt/a/"}, {"log/", -1, "/opt/a/"},      {"./23456789ab", 1, "/opt/a/23456789"}};
  for (const auto& [given, status, result] : cases) {
    char path[16];
    std::snprintf(path, sizeof path, "%s", given);
    EXPECT_EQ(FullPath("/opt/a/", path, sizeof path), status) << given;
    EXPECT_STREQ(path, result);
  }
}

// Interfaces with one address each; null: with none, "packet": of a family that is not looked at.
TEST(HostTest, TheFirstUsableAddressWins) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"packet", "127.0.0.1", "10.1.2.3", "10.1.2.4"}, "10.1.2.3"},
      {{nullptr, "127.0.0.1", "::1", "10.1.2.3"}, "::1"},
      {{"127.0.0.1"}, "before"}};
  for (const auto& [addresses, chosen] : cases) {
    char name[] = "eth0";
    ifaddrs list[4] = {};
    sockaddr_in6 storage[4] = {};
    for (size_t i = 0; i < addresses.size(); ++i) {
      list[i].ifa_name = name;
      list[i].ifa_next = i + 1 < addresses.size() ? &list[i + 1] : nullptr;
      if (addresses[i] == nullptr) continue;
      list[i].ifa_addr = reinterpret_cast<sockaddr*>(&storage[i]);
      auto* const v4 = reinterpret_cast<sockaddr_in*>(&storage[i]);
      const bool is_v4 = inet_pton(AF_INET, addresses[i], &v4->sin_addr) == 1;
      const bool is_v6 = !is_v4 && inet_pton(AF_INET6, addresses[i], &storage[i].sin6_addr) == 1;
      list[i].ifa_addr->sa_family = is_v4 ? AF_INET : is_v6 ? AF_INET6 : AF_PACKET;
    }
    char out[IP_TEXT] = "before";
    ChooseIpAddr(list, out);
    EXPECT_STREQ(out, chosen);
  }
}

}  // namespace
