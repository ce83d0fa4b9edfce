// Notices: what they say, when they say it again, and that a journal that stalls holds up nobody.
#include "Tovik/notices/notices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Tovik/alarms/delivery_notices.h"
#include "Tovik/alarms/recipients.h"
#include "Tovik/checks/engine_notices.h"
#include "Tovik/config/config.h"
#include "Tovik/config/url.h"
#include "base/lossy_stream.h"
#include "support/has.h"
#include "support/support.h"

namespace {

using notices::Notice;

TEST(NoticesTest, TextsOfOthersAreShownOnOneLineAndCut) {
  const std::pair<std::string, std::string> rows[] = {
      {"550 5.1.1 User unknown", "550 5.1.1 User unknown"},
      {"a\r\n<3>b\t\x1B[2J\x7F", R"(a\x0d\n<3>b\x09\x1b[2J\x7f)"},
      {"\xB0\xA1", "\xEA\xB0\x80"},
      {"a\xFF", "a\xEF\xBF\xBD"},
      {"\xC2\x9B\xE2\x80\xAE", R"(\xc2\x9b\xe2\x80\xae)"},
      {std::string(300, 'a'), std::string(300, 'a')},
      {std::string(1'000'000, 'a'), std::string(297, 'a') + "..."},
      {std::string(298, 'a') + "\xEA\xB0\x80", std::string(297, 'a') + "..."},
  };
  for (const auto& [text, shown] : rows) EXPECT_EQ(notices::Shown(text), shown);
}

TEST(NoticesTest, PassingTextsAreShownAndMakeNoDifference) {
  const std::string_view slow[] = {"a{}b", "9.9"};
  const std::string_view fast[] = {"a{}b", "0.1"};
  const auto one = notices::Compose("The script {} after {~} s", slow);
  const auto other = notices::Compose("The script {} after {~} s", fast);
  EXPECT_EQ(one.sentence, "The script a{}b after 9.9 s");
  EXPECT_EQ(other.sentence, "The script a{}b after 0.1 s");
  EXPECT_EQ(one.sameness, other.sameness);
  EXPECT_EQ(notices::NoticeLine(3, one.sentence, 0), "<3>The script a{}b after 9.9 s\n");
  EXPECT_EQ(notices::NoticeLine(4, "A", 7), "<4>A (7 more like this were not written)\n");
}

TEST(NoticesTest, RepeatedAfterAnHourOrWhenTheTextChanges) {
  constexpr int64_t HELD = -1;
  // When, of what kind, in which words; and how many were held back before, or HELD.
  const std::tuple<int64_t, int, const char*, int64_t> rows[] = {
      {0, 1, "a", 0},       {20, 1, "a", HELD}, {40, 1, "a", HELD},   {41, 1, "b", 0},
      {42, 2, "a", 0},      {50, 1, "a", HELD}, {3599, 1, "a", HELD}, {3600, 1, "a", 4},
      {3601, 1, "a", HELD}, {3641, 1, "b", 0},  {7200, 1, "a", 1},    {90000, 1, "a", 0}};
  notices::Repeats repeats;
  for (const auto& [now, kind, text, due] : rows)
    EXPECT_EQ(repeats.Due(kind, text, now).value_or(HELD), due) << now << text;

  // A peer whose words are new each time.
  int told = 0;
  for (int i = 0; i < 100; ++i) told += repeats.Due(3, std::to_string(i), 100'000 + i) ? 1 : 0;
  EXPECT_EQ(told, static_cast<int>(notices::Repeats::MOST_NOTICES_OF_A_KIND));
  EXPECT_EQ(repeats.Due(3, "one more", 103'600), 100 - told);
}

TEST(NoticesTest, OnlyTheFileItNamesIsTheJournal) {
  EXPECT_TRUE(notices::JournalStreamNames("9:4711", 9, 4711));
  for (const char* other : {"", "9", "9:", "9:47110", "9:4711 ", "09:4711", "8:4711", "9:4712", "4711:9"})
    EXPECT_FALSE(notices::JournalStreamNames(other, 9, 4711)) << other;
}

TEST(NoticesTest, AScriptsEndIsToldInWords) {
  const auto words = [](int status) { return ScriptNoticeWords(status, "/x/run", "/x/"); };
  EXPECT_EQ(words(3 << 8), "ended with status 3");
  EXPECT_EQ(words(9), "was ended by signal 9 (KILL)");
  EXPECT_EQ(words(137 << 8), "ended with status 137 (128 and signal 9 (KILL))");
  EXPECT_EQ(words(255 << 8), "ended with status 255");
  EXPECT_EQ(words(127 << 8), "ended with status 127 (the shell did not find it, or a command in it)");
  EXPECT_EQ(words(126 << 8), "ended with status 126 (the shell could not execute it)");
  EXPECT_TRUE(support::Has(ScriptNoticeWords(126 << 8, "/x/", "/x/"), "SHELL_FILE has no value"));
}

TEST(NoticesTest, ASilentPortIsToldInWords) {
  std::optional<int64_t> since;
  const std::tuple<int64_t, int64_t, bool, const char*> rows[] = {
      {9100, 5, false, ""},
      {9100, 64, false, ""},
      {9100, 65, false, "has not listened for a minute"},
      {9100, 66, true, ""},
      {9100, 67, false, ""},
      {0, 68, false, "is no port from 1 to 65535"},
      {70000, 69, false, "is no port from 1 to 65535"}};
  for (const auto& [port, now, listens, words] : rows)
    EXPECT_EQ(SilentPortWords(port, listens, now, &since), words);
}

TEST(NoticesTest, LinesOfRecipientsThatCannotBeUsed) {
  const std::pair<const char*, const char*> rows[] = {
      {"kim kim@example.com\nlee lee@example.com\n", ""},
      {"kim\n\nlee lee@example.com",
       "has 3 lines that cannot be used: "
       "line 1: it is not one name and one address: it and all behind it are misread; "
       "line 2: it is blank: each mail gets a recipient without an address; "
       "line 3: it has no line end and is not read"},
      {"\"kim\" kim@example.com\n",
       "has 1 line that cannot be used: line 1: a quote, a bracket, a control character or too long: "
       "no mail is sent at all"}};
  for (const auto& [text, words] : rows) {
    alarms::BadRecipientLines bad;
    bad.AddWordLines(text);
    EXPECT_EQ(bad.Words(), words);
  }
}

TEST(NoticesTest, SecretsAreNotShown) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://chat.example.com/hooks/T0/secret", "https://chat.example.com"},
      {"http://kim:pass@chat.example.com:8080?token", "http://chat.example.com:8080"},
      {"chat.example.com#a/b", "chat.example.com"},
      {"http://[::1]:8080\\secret", "http://[::1]:8080"},
      {"", ""}};
  for (const auto& [url, shown] : rows) EXPECT_EQ(UrlWithoutPath(url), shown);
  support::SetText(m_stmp_auth_id, "agent");
  support::SetText(m_stmp_auth_password, "pass word");
  // The password, it in base64, and the line of AUTH PLAIN.
  EXPECT_EQ(alarms::WithoutSecrets("535 pass word cGFzcyB3b3Jk AGFnZW50AHBhc3Mgd29yZA== no"),
            "535 *** *** *** no");
  // Stars for a star: hidden once.
  support::SetText(m_stmp_auth_password, "*");
  EXPECT_EQ(alarms::WithoutSecrets("535 * no"), "535 *** no");
  support::SetText(m_stmp_auth_password, "");
  const std::vector<std::string> secrets = {"kim:pass", "T0/long-key?t=a", "long-key"};
  EXPECT_EQ(UrlSecrets("https://kim:pass@chat.example.com/T0/long-key?t=a"), secrets);
  EXPECT_EQ(UrlSecrets("https://chat.example.com/"), std::vector<std::string>());
}

// In a process of its own, as standard error stays another.
[[noreturn]] void TellAFullPipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) std::_Exit(1);
  const std::string room(4096, '-');
  while (::write(ends[1], room.data(), room.size()) > 0) continue;
  ::fcntl(ends[1], F_SETFL, 0);  // whoever writes to it now waits
  struct stat status {};
  ::fstat(ends[1], &status);
  ::dup2(ends[1], STDERR_FILENO);
  base::MakeStandardStreamsLossy();
  const std::string stream = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
  notices::LookForJournal();
  if (!notices::On()) std::_Exit(2);
  for (int n = 0; n < 200; ++n) notices::Tell<Notice::NO_START>(std::to_string(n));
  std::_Exit(0);
}

TEST(NoticesTest, AJournalThatStallsHoldsUpNobody) {
  EXPECT_EXIT(TellAFullPipe(), testing::ExitedWithCode(0), "");
}

}  // namespace
