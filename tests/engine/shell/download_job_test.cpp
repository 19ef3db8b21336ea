// The download job against HTTP servers the test runs itself on 127.0.0.1 (WinINet is real under
// Wine; nothing leaves the machine). HTTPS is not covered: Wine trusts no certificate a test could
// make, so only the plain-HTTP path is exercised here.
#include "engine/shell/download_job.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/system_variables.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/interpreter/variable_store.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/support/error_report_recorder.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scratch_files.h"

namespace {

using TestSupport::Answer;
using TestSupport::ErrorReportRecorder;
using TestSupport::ReadFileBytes;
using TestSupport::Response;
using TestSupport::ScratchFolder;
using TestSupport::SeenRequest;
using TestSupport::TestServer;

std::string Narrow(const std::wstring& text) { return WideToUtf8(text.c_str()); }

// The waits the job asks for, recorded instead of waited.
std::vector<std::pair<DownloadWaitPoint, int32_t>>& RecordedWaits() {
  // The static local gives one list for the whole process. This function takes no lock itself, so
  // code that touches the list while a download runs must hold g_waitMutex; the tests clear it
  // only between downloads.
  static std::vector<std::pair<DownloadWaitPoint, int32_t>> waits;
  return waits;
}
std::mutex g_waitMutex;
// Installed as the job's wait function. It returns at once, so a request that asks for seconds of
// pacing costs the test no real time.
void RecordWait(DownloadWaitPoint point, int32_t milliseconds) {
  std::lock_guard<std::mutex> lock(g_waitMutex);
  RecordedWaits().emplace_back(point, milliseconds);
}
// Adds up every recorded wait of one point since the list was last cleared, so a pause asked for
// in several pieces counts the same as one asked for whole.
int32_t SumWaits(DownloadWaitPoint point) {
  std::lock_guard<std::mutex> lock(g_waitMutex);
  int32_t sum = 0;
  for (const auto& wait : RecordedWaits()) sum += wait.first == point ? wait.second : 0;
  return sum;
}

// A response without a length: the connection's close ends it.
std::string Unsized(const std::string& body) { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body; }
// In bytes. A body of exactly this size must still be stored, and the failing cases serve twice as
// much.
constexpr int64_t kLoweredLimit = 1000;

// The literal is split because a hex escape takes every hex digit that follows it: "\xa0abc" would
// be read as one oversized escape. The five bytes are a two-byte character and three letters.
const std::string kCodePageText("\x82\xa0" "abc", 5);  // "あabc" in the Japanese code page

// Each test gets a fresh scratch folder, server and job, while the engine's globals are shared by
// the whole process. The constructor therefore sets each global the tests depend on, and the
// destructor puts back the wait function and the language it replaced.
class DownloadJobTest : public ::testing::Test {
 protected:
  DownloadJobTest() : scratch_(L"download"), server_([this](const SeenRequest& r) { return Handle(r); }) {
    gameFolderWide_ = scratch_.File(L"game");
    CreateDirectoryW(gameFolderWide_.c_str(), nullptr);
    gameFolder_ = Narrow(gameFolderWide_);
    // Forward slashes and a closing slash let the tests append relative names directly. Replacing
    // single bytes is sound in UTF-8, where a backslash byte is never part of a longer character.
    std::replace(gameFolder_.begin(), gameFolder_.end(), '\\', '/');
    gameFolder_ += "/";
    GameFolder = gameFolder_;
    // Outside test play, refused output paths stay silent; the path test switches this on for the
    // cases that expect a report.
    TestPlayFlag = 0;
    // With both proxy fields empty, requests go straight to server_. The proxy test fills them in,
    // and this keeps its values from reaching a later test.
    GameIni.Proxy.clear();
    GameIni.ProxyPort.clear();
    // The clock stands still unless a test moves it, so all requests of a test count as made at
    // the same moment by the pacing.
    GameSystemState.playTime = 1000;
    GameVariableStore.ResetVariableStore();
    previousLanguage_ = GetMessageLanguage();
    // The tests compare whole error texts, and the Japanese ones they expect belong to language 0.
    SetMessageLanguage(0);
    previousWait_ = SetDownloadWaitFunction(&RecordWait);
    RecordedWaits().clear();
    // Filled after server_ has been constructed, which is in time because no request is made
    // before the test body runs.
    bigFile_ = TestSupport::RandomBytes(1 << 20, 54);
  }
  ~DownloadJobTest() override {
    // A test that stops at a failed assertion can leave a download running. It is cancelled while
    // RecordWait is still installed, before the real wait function returns.
    job_.CancelDownload();
    SetDownloadWaitFunction(previousWait_);
    SetMessageLanguage(previousLanguage_);
  }

  // Chooses the answer by the path without its query; with no '?' the find gives npos and substr
  // keeps the whole path. An unlisted path is answered with its own text, query included, so a
  // test can see which request produced a file. A second value of true in an Answer keeps the
  // connection open after the text is sent.
  Answer Handle(const SeenRequest& request) {
    const std::string path = request.path.substr(0, request.path.find('?'));
    if (path == "/big.bin") return {Response(200, std::string(bigFile_.begin(), bigFile_.end()))};
    // Three parts separated by newlines: request line, content type, body. A GET without either of
    // the last two therefore ends in two newlines.
    if (path == "/echo.txt") return {Response(200, request.requestLine + "\n" + request.contentType + "\n" + request.body)};
    if (path == "/missing.txt") return {Response(404, "gone")};
    if (path == "/chunked.txt") {
      // Two chunks of 5 and 6 bytes, then the closing chunk of size 0; joined they make the 11
      // bytes of "hello world".
      return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
              "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"};
    }
    // Announces 5 bytes and sends 14.
    if (path == "/longer.txt") return {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfirst and more"};
    // Announces 100000 bytes, sends 9 and closes.
    if (path == "/cut.bin") return {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nonly this"};
    // The length is 2^32 + 10, so a 32-bit count would wrap to 10.
    if (path == "/huge.bin") return {"HTTP/1.1 200 OK\r\nContent-Length: 4294967306\r\nConnection: close\r\n\r\ntiny"};
    // The body stays unfinished on an open connection, so the reader blocks until the job is
    // cancelled.
    if (path == "/hold.bin") return {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nstarted", true};
    if (path == "/over.bin") return {Response(200, std::string(kLoweredLimit * 2, 'o'))};
    if (path == "/unsized.bin") return {Unsized(std::string(kLoweredLimit * 2, 'u'))};
    if (path == "/fits.bin") return {Unsized(std::string(kLoweredLimit, 'f'))};
    if (path == "/announced.bin") {
      return {"HTTP/1.1 200 OK\r\nContent-Length: 150000000\r\nConnection: close\r\n\r\nstarted", true};
    }
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 6 + 1 + 5 = 12.
    if (path == "/zero.txt") return {Response(200, std::string("before\0after", 12))};
    if (path == "/sjis.txt") return {Response(200, kCodePageText)};
    return {Response(200, "served " + request.path)};
  }

  // Polls once per simulated frame until the job is idle again.
  void PollUntilIdle(DownloadJob& job) {
    // The bound turns a stuck download into a failure after roughly eight seconds or more (4000
    // frames of 2 ms) instead of hanging the run.
    for (int frame = 0; frame < 4000 && job.busy; ++frame) {
      job.PollDownload();
      if (job.busy) Sleep(2);
    }
    // Also polls a job that was idle from the start or has just ended, which must leave it idle.
    job.PollDownload();
    // A failed ASSERT returns only from this helper; the calling test carries on with its own
    // checks.
    ASSERT_FALSE(job.busy) << "the download did not end";
  }

  // Starts a GET that writes a file and registers a wait, then runs it to its end. The result says
  // only that the job took the request: a 404 or a cut transfer also gives true, so callers read
  // kSysDownloadState for the outcome.
  bool Get(const std::string& url, const std::string& outputPath = "Save/Net/") {
    const bool started = job_.StartDownload(url, outputPath, false, 0, true, false, "", false);
    PollUntilIdle(job_);
    return started;
  }

  std::string GameFile(const std::string& relative) {
    std::vector<unsigned char> bytes = ReadFileBytes(Utf8ToWide(gameFolder_ + relative));
    return std::string(bytes.begin(), bytes.end());
  }
  bool GameFileExists(const std::string& relative) {
    // True for a folder as well as for a file.
    return GetFileAttributesW(Utf8ToWide(gameFolder_ + relative)) != INVALID_FILE_ATTRIBUTES;
  }
  // Everything in the game folder, recursively, as relative names; the error box's log is left out.
  std::vector<std::string> GameFolderContents(const std::wstring& folder = L"", const std::string& prefix = "") {
    // An empty folder argument stands for the game folder itself. Each level of the recursion has
    // its own search handle and passes down the prefix, so a nested file comes out as
    // "Save/Net/big.bin".
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const std::wstring base = folder.empty() ? gameFolderWide_ : folder;
    HANDLE search = FindFirstFileW((base + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L".." || name == L"Game_ErrorLog.txt") continue;
      names.push_back(prefix + Narrow(name));
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        for (const std::string& inner : GameFolderContents(base + L"\\" + name, prefix + Narrow(name) + "/"))
          names.push_back(inner);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The search promises no order, and the tests compare whole lists, so the names are sorted.
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchFolder scratch_;
  std::wstring gameFolderWide_;
  std::string gameFolder_;
  std::vector<unsigned char> bigFile_;
  // Declared after bigFile_, which its handler reads, so the server is destroyed first.
  TestServer server_;
  // Declared after server_, so the job is gone before the server it talks to.
  DownloadJob job_;
  ErrorReportRecorder errors_;
  DownloadWaitFunction previousWait_ = nullptr;
  int32_t previousLanguage_ = 0;
};

TEST_F(DownloadJobTest, GetStoresAMebibyteByteIdentical) {
  ASSERT_TRUE(Get(server_.Url("/big.bin")));
  const std::vector<unsigned char> stored = ReadFileBytes(Utf8ToWide(gameFolder_ + "Save/Net/big.bin"));
  EXPECT_TRUE(stored == bigFile_);
  EXPECT_EQ(1, job_.DownloadFigure(kSysDownloadState));
  EXPECT_EQ(1 << 20, job_.DownloadFigure(kSysDownloadBytesDone));
  EXPECT_EQ(1 << 20, job_.DownloadFigure(kSysDownloadBytesExpected));
  EXPECT_FALSE(job_.IsWaitPending(job_.WaitRequest()));
  EXPECT_EQ(200, GameRuntimeState.lastHttpStatus);
  // Only the file itself remains: the temporary one was swapped in and removed.
  EXPECT_EQ((std::vector<std::string>{"Save", "Save/Net", "Save/Net/big.bin"}), GameFolderContents());
  EXPECT_TRUE(errors_.Reports().empty());
}

// Run by download_job_test.py, which serves a file through Python's http.server and names it
// here; skipped when the program runs alone.
TEST_F(DownloadJobTest, FileServedByPythonHttpServer) {
  const char* const url = std::getenv("GAME_DOWNLOAD_URL");
  const char* const expected = std::getenv("GAME_DOWNLOAD_EXPECTED");
  if (url == nullptr || expected == nullptr) {
    GTEST_SKIP() << "run by download_job_test.py";
  }
  ASSERT_TRUE(Get(url));
  const std::vector<unsigned char> served = ReadFileBytes(Utf8ToWide(expected));
  // Without this check, two failed reads that both gave nothing would compare equal below.
  ASSERT_EQ(1u << 20, served.size());
  // Get is given a path ending in a slash, so the stored name is the one taken from the URL.
  const std::string name = DownloadFileNameFromUrl(url);
  EXPECT_TRUE(served == ReadFileBytes(Utf8ToWide(gameFolder_ + "Save/Net/" + name)));
  EXPECT_EQ(1, job_.DownloadFigure(kSysDownloadState));
}

TEST_F(DownloadJobTest, FileNamesComeFromTheUrl) {
  struct Case {
    const char* what;
    std::string url;
    std::string name;
  };
  // The query goes before the last separator is looked for: "b.txt?x=1/2/c" would otherwise give
  // "c". A backslash separates like a slash, and names that could mean a folder or a drive come
  // out empty.
  const Case cases[] = {
      {"a path ending in / gives index.htm", "http://host/dir/", "index.htm"},
      {"a query holding / is cut off", "http://host/a/b.txt?x=1/2/c", "b.txt"},
      {"the host name when there is no path", "http://example.com", "example.com"},
      {"no / after the first character", "abc", ""},
      {"a leading / alone", "/abc", ""},
      {"the name after a backslash", "http://host/a/..\\..\\evil.txt", "evil.txt"},
      {"a name of two dots", "http://host/a/..", ""},
      {"a name of one dot", "http://host/a/.", ""},
      {"a name with a colon", "http://host/c:x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, DownloadFileNameFromUrl(c.url)) << c.what;
}

TEST_F(DownloadJobTest, LongFileNameIsCutToItsField) {
  const std::string name(3000, 'n');
  // No file is asked for, since Windows could not create one with a 3000-character name; only the
  // cut of the name itself is tested.
  ASSERT_TRUE(job_.StartDownload(server_.Url("/" + name), "", true, 0, false, false, "", false));
  PollUntilIdle(job_);
  // One character less than the field, which leaves room for the closing zero.
  EXPECT_EQ(static_cast<size_t>(kDownloadFileNameSize - 1), std::strlen(job_.fileName));
  EXPECT_EQ(1, job_.DownloadFigure(kSysDownloadState));
}

TEST_F(DownloadJobTest, QueryIsSentWholeAndNameTakenBeforeIt) {
  ASSERT_TRUE(Get(server_.Url("/echo.txt?x=1/2/c"), ""));
  ASSERT_EQ(1u, server_.Seen().size());
  EXPECT_EQ("GET /echo.txt?x=1/2/c HTTP/1.1", server_.Seen()[0].requestLine);
  EXPECT_TRUE(GameFileExists("echo.txt"));
}

TEST_F(DownloadJobTest, UrlWithoutFileNameIsReported) {
  // True although nothing was started: the call returns false for a busy job, while a refused URL
  // counts as handled and leaves neither a running job nor a pending wait.
  EXPECT_TRUE(job_.StartDownload("abc", "", false, 0, true, false, "", false));
  EXPECT_FALSE(job_.busy);
  EXPECT_FALSE(job_.IsWaitPending(job_.WaitRequest()));
  ASSERT_EQ(1u, errors_.Reports().size());
  EXPECT_EQ("URLにファイル名が指定されていません", errors_.Reports()[0]);
  EXPECT_TRUE(server_.Seen().empty());
}

TEST_F(DownloadJobTest, OutputPathsStayInTheGameFolder) {
  // An output path that does not end in a slash names the file itself, so the URL's own name is
  // not used.
  ASSERT_TRUE(Get(server_.Url("/echo.txt"), "Save/data.txt"));
  EXPECT_TRUE(GameFileExists("Save/data.txt"));
  EXPECT_FALSE(GameFileExists("Save/echo.txt"));
  // An empty output path puts the file directly in the game folder.
  ASSERT_TRUE(Get(server_.Url("/plain.txt"), ""));
  EXPECT_EQ("served /plain.txt", GameFile("plain.txt"));

  struct Case {
    const char* what;
    int32_t testPlay;
    const char* outputPath;
    size_t reports;
  };
  // "Save/../../out/" goes down one folder and up two, so it ends beside the game folder although
  // it starts inside it.
  const Case cases[] = {
      {"a drive colon, test play", 1, "C:/out/", 1},
      {"a parent folder, test play", 1, "../out/", 1},
      {"a drive colon, silent in play", 0, "C:/out/", 0},
      {"a parent folder, silent in play", 0, "Save/../../out/", 0},
  };
  for (const Case& c : cases) {
    errors_.Reports().clear();
    TestPlayFlag = c.testPlay;
    // Returns true for a refused path too; the idle job, and in test play the report, show the
    // refusal.
    EXPECT_TRUE(job_.StartDownload(server_.Url("/refused.txt"), c.outputPath, false, 0, false, false, "", false)) << c.what;
    EXPECT_FALSE(job_.busy) << c.what;
    ASSERT_EQ(c.reports, errors_.Reports().size()) << c.what;
    if (c.reports == 1) {
      EXPECT_EQ("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。", errors_.Reports()[0]) << c.what;
    }
  }
  TestPlayFlag = 0;
  EXPECT_EQ((std::vector<std::string>{"Save", "Save/data.txt", "plain.txt"}), GameFolderContents());
  // Only the two accepted downloads reached the server, so a refused path is stopped before any
  // request is sent.
  EXPECT_EQ(2u, server_.Seen().size());
}

TEST_F(DownloadJobTest, UrlPathWithBackslashesWritesNothingOutside) {
  ASSERT_TRUE(Get(server_.Url("/a/..\\..\\evil.txt"), ""));
  // Ends in a backslash, so it is treated like a URL ending in a slash and stored as index.htm.
  ASSERT_TRUE(Get(server_.Url("/a/..\\..\\"), ""));
  // The scratch folder holds only the game folder; the names landed inside it.
  WIN32_FIND_DATAW found;
  // Lists the folder above the game folder, where a name that kept its ".." parts could have
  // landed.
  HANDLE search = FindFirstFileW((scratch_.path() + L"\\*").c_str(), &found);
  std::vector<std::wstring> outside;
  do {
    if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") outside.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(std::vector<std::wstring>{L"game"}, outside);
  EXPECT_EQ((std::vector<std::string>{"evil.txt", "index.htm"}), GameFolderContents());
}

TEST_F(DownloadJobTest, PostSendsTheContentWithItsType) {
  struct Case {
    const char* what;
    std::string content;
    std::string type;
    std::string body;
  };
  // In the tagged case the type is the text between the two tags and the body is what follows the
  // end tag; the text before the start tag is not sent. Tags in the wrong order count as ordinary
  // text.
  const Case cases[] = {
      {"no tags: the whole text as form data", "a=1&b=2", "application/x-www-form-urlencoded", "a=1&b=2"},
      {"tags: only the body, with that type", "dropped<<CONTENT>>application/json<<CONTENT_END>>{\"k\":1}",
       "application/json", "{\"k\":1}"},
      {"end tag before the start tag: whole text", "x<<CONTENT_END>>y<<CONTENT>>z", "application/x-www-form-urlencoded",
       "x<<CONTENT_END>>y<<CONTENT>>z"},
  };
  const VariableCallId result = kStringFirst + 1;
  for (const Case& c : cases) {
    // With no file asked for, the response goes into the string variable, so the echoed request
    // can be compared there.
    ASSERT_TRUE(job_.StartDownload(server_.Url("/echo.txt"), "", true, result, false, true, c.content, false));
    PollUntilIdle(job_);
    EXPECT_EQ("POST /echo.txt HTTP/1.1\n" + c.type + "\n" + c.body, GameVariableStore.ReadStringVariable(result)) << c.what;
  }
  // The same job is used again, so a body or content type kept from the last POST would show up in
  // this GET.
  ASSERT_TRUE(job_.StartDownload(server_.Url("/echo.txt"), "", true, result, false, false, "", false));
  PollUntilIdle(job_);
  EXPECT_EQ("", server_.Seen().back().body) << "a GET after a POST sends no body";
  EXPECT_EQ("GET /echo.txt HTTP/1.1\n\n", GameVariableStore.ReadStringVariable(result));
}

TEST_F(DownloadJobTest, ServerAnswers) {
  // 404: silent failure, the wait ended.
  ASSERT_TRUE(Get(server_.Url("/missing.txt")));
  // The state reads 1 after a success, -1 after a failure or a cancel, and 0 while the transfer
  // runs.
  EXPECT_EQ(-1, job_.DownloadFigure(kSysDownloadState));
  EXPECT_EQ(404, GameRuntimeState.lastHttpStatus);
  EXPECT_FALSE(job_.IsWaitPending(job_.WaitRequest()));
  EXPECT_TRUE(errors_.Reports().empty());
  EXPECT_FALSE(GameFileExists("Save/Net/missing.txt"));
  // The temporary file lies in the game folder itself under the URL's name plus "_tmp", even when
  // the output path points into a subfolder.
  EXPECT_FALSE(GameFileExists("missing.txt_tmp"));

  // Chunked, without a length: the length reads as unknown.
  ASSERT_TRUE(job_.StartDownload(server_.Url("/chunked.txt"), "", false, 0, false, false, "", false));
  job_.PollDownload();
  PollUntilIdle(job_);
  EXPECT_EQ(1, job_.DownloadFigure(kSysDownloadState));
  // -1 stands for a length the server did not give.
  EXPECT_EQ(-1, job_.DownloadFigure(kSysDownloadBytesExpected));
  EXPECT_EQ("hello world", GameFile("chunked.txt"));

  // More bytes than announced: the stored file holds at least the announced ones, none invented.
  ASSERT_TRUE(Get(server_.Url("/longer.txt"), ""));
  const std::string longer = GameFile("longer.txt");
  EXPECT_GE(longer.size(), 5u);
  // A find result of 0 means the stored text is a prefix of what was sent, whether it holds 5
  // bytes, all 14 or something between.
  EXPECT_EQ(0u, std::string("first and more").find(longer));
  EXPECT_TRUE(errors_.Reports().empty());
}

TEST_F(DownloadJobTest, FailedTransfersKeepTheOldFileAndLeaveNoTemporary) {
  // Puts an older file at the destination, so the failures below can show that it survives them.
  ASSERT_TRUE(Get(server_.Url("/echo.txt"), "Save/cut.bin"));
  const std::string before = GameFile("Save/cut.bin");
  // An empty text would make the later comparisons with the old content prove little.
  ASSERT_FALSE(before.empty());

  // A connection closed before the announced length is reported as cut.
  ASSERT_TRUE(Get(server_.Url("/cut.bin"), "Save/cut.bin"));
  EXPECT_EQ(-1, job_.DownloadFigure(kSysDownloadState));
  ASSERT_EQ(1u, errors_.Reports().size());
  EXPECT_EQ("ファイル cut.bin のダウンロードが途中中断されてしまいました", errors_.Reports()[0]);
  EXPECT_EQ(before, GameFile("Save/cut.bin"));

  // A length beyond 32 bits neither wraps nor passes a short body as whole.
  errors_.Reports().clear();
  ASSERT_TRUE(Get(server_.Url("/huge.bin"), "Save/cut.bin"));
  EXPECT_EQ(-1, job_.DownloadFigure(kSysDownloadState));
  EXPECT_EQ(1u, errors_.Reports().size());
  EXPECT_EQ(before, GameFile("Save/cut.bin"));

  // Nobody listening: a silent failure.
  errors_.Reports().clear();
  // Binding to port 0 makes the system pick a free port. Its number is read back and the socket
  // closed without ever listening, so a connection to that port finds nobody.
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int size = sizeof(address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  const int closedPort = ntohs(address.sin_port);
  closesocket(probe);
  ASSERT_TRUE(Get("http://127.0.0.1:" + std::to_string(closedPort) + "/cut.bin", "Save/cut.bin"));
  EXPECT_EQ(-1, job_.DownloadFigure(kSysDownloadState));
  EXPECT_TRUE(errors_.Reports().empty());
  EXPECT_EQ(before, GameFile("Save/cut.bin"));
  EXPECT_EQ((std::vector<std::string>{"Save", "Save/cut.bin"}), GameFolderContents());
}

TEST_F(DownloadJobTest, FileFailuresAreReportedAndCleanedUp) {
  // Every temporary name taken by a folder: the temporary file cannot be made.
  CreateDirectoryW(Utf8ToWide(gameFolder_ + "blocked.txt_tmp"), nullptr);
  // Together with the plain "_tmp" this takes ten names, "_tmp" and "_tmp1" to "_tmp9".
  for (int attempt = 1; attempt < 10; ++attempt) {
    CreateDirectoryW(Utf8ToWide(gameFolder_ + "blocked.txt_tmp" + std::to_string(attempt)), nullptr);
  }
  ASSERT_TRUE(Get(server_.Url("/blocked.txt"), ""));
  EXPECT_EQ(-1, job_.DownloadFigure(kSysDownloadState));
  ASSERT_EQ(1u, errors_.Reports().size());
  EXPECT_EQ("ネット接続エラー：一時ファイルが作成できませんでした", errors_.Reports()[0]);
  // The temporary file is made before the connection, so a failure there sends no request.
  EXPECT_TRUE(server_.Seen().empty());

  // A one-attempt retry: the first name is taken, the second is used and removed afterwards.
  errors_.Reports().clear();
  // Frees only the second name; "_tmp" itself stays blocked by its folder.
  RemoveDirectoryW(Utf8ToWide(gameFolder_ + "blocked.txt_tmp1"));
  ASSERT_TRUE(Get(server_.Url("/blocked.txt"), ""));
  EXPECT_EQ(1, job_.DownloadFigure(kSysDownloadState));
  EXPECT_EQ("served /blocked.txt", GameFile("blocked.txt"));
  EXPECT_FALSE(GameFileExists("blocked.txt_tmp1"));

  // A destination the copy cannot replace (a folder of that name): reported, temporary removed.
  CreateDirectoryW(Utf8ToWide(gameFolder_ + "Save"), nullptr);
  // The download itself succeeds here, and only the final step onto the destination fails.
  CreateDirectoryW(Utf8ToWide(gameFolder_ + "Save/taken.txt"), nullptr);
  errors_.Reports().clear();
  ASSERT_TRUE(Get(server_.Url("/taken.txt"), "Save/"));
  EXPECT_EQ(-1, job_.DownloadFigure(kSysDownloadState));
  ASSERT_EQ(1u, errors_.Reports().size());
  EXPECT_EQ("[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。",
            errors_.Reports()[0]);
  EXPECT_FALSE(GameFileExists("taken.txt_tmp"));
}

TEST_F(DownloadJobTest, ResponsesBeyondTheMemoryLimitFailWholeWithAReport) {
  struct Case {
    const char* what;
    const char* path;
    bool stored;
  };
  const Case cases[] = {
      {"an announced length above the limit", "/over.bin", false},
      {"a body without a length that outgrows the limit", "/unsized.bin", false},
      {"a body without a length that fits the limit", "/fits.bin", true},
  };
  // The limit is not part of the job, so the previous value is kept and put back at the end for
  // later tests.
  const int64_t previousLimit = SetDownloadMemoryLimit(kLoweredLimit);
  for (const Case& c : cases) {
    const std::string name = std::string(c.path).substr(1);
    // Stores a small file under the same name first, so a refused response can be shown to leave
    // it untouched.
    ASSERT_TRUE(Get(server_.Url("/echo.txt"), "Save/" + name)) << c.what;
    const std::string before = GameFile("Save/" + name);
    errors_.Reports().clear();
    ASSERT_TRUE(Get(server_.Url(c.path), "Save/" + name)) << c.what;
    if (c.stored) {
      EXPECT_EQ(1, job_.DownloadFigure(kSysDownloadState)) << c.what;
      // The body of exactly 1000 bytes is stored whole: the limit itself is still allowed.
      EXPECT_EQ(static_cast<size_t>(kLoweredLimit), GameFile("Save/" + name).size()) << c.what;
      EXPECT_TRUE(errors_.Reports().empty()) << c.what;
    } else {
      EXPECT_EQ(-1, job_.DownloadFigure(kSysDownloadState)) << c.what;
      ASSERT_EQ(1u, errors_.Reports().size()) << c.what;
      EXPECT_EQ("ファイル " + name + " のダウンロードに失敗しました", errors_.Reports()[0]) << c.what;
      EXPECT_EQ(before, GameFile("Save/" + name)) << c.what;
    }
    EXPECT_FALSE(GameFileExists(name + "_tmp")) << c.what;
  }
  SetDownloadMemoryLimit(previousLimit);
}

TEST_F(DownloadJobTest, ExpectedSizeReadsAnAnnouncedLengthAboveTheUnknownOne) {
  ASSERT_TRUE(job_.StartDownload(server_.Url("/announced.bin"), "", true, 0, false, false, "", false));
  // Polls until the response head has arrived and the figure turns positive. The server keeps the
  // connection open, so the transfer is still running when the loop ends.
  for (int frame = 0; frame < 4000 && job_.DownloadFigure(kSysDownloadBytesExpected) <= 0; ++frame) {
    job_.PollDownload();
    Sleep(2);
  }
  EXPECT_EQ(150000000, job_.DownloadFigure(kSysDownloadBytesExpected));
  EXPECT_EQ(0, job_.DownloadFigure(kSysDownloadState));
  // The rest of the body never comes, so the test must end the download itself; a cancel gives no
  // error report.
  job_.CancelDownload();
  EXPECT_TRUE(errors_.Reports().empty());
}

TEST_F(DownloadJobTest, NoFileStoresTheTextCutAtZeroAndConverted) {
  const VariableCallId result = kStringFirst + 2;
  ASSERT_TRUE(job_.StartDownload(server_.Url("/zero.txt"), "", true, result, false, false, "", false));
  PollUntilIdle(job_);
  // Seven of the response's 12 bytes are missing from the variable: the zero and everything after
  // it.
  EXPECT_EQ("before", GameVariableStore.ReadStringVariable(result));
  // The last argument asks for conversion from the Japanese code page, so the two bytes 82 A0
  // arrive as the three UTF-8 bytes E3 81 82.
  ASSERT_TRUE(job_.StartDownload(server_.Url("/sjis.txt"), "", true, result, false, false, "", true));
  PollUntilIdle(job_);
  EXPECT_EQ("\xE3\x81\x82" "abc", GameVariableStore.ReadStringVariable(result));
  EXPECT_TRUE(GameFolderContents().empty());
}

TEST_F(DownloadJobTest, BusyRefusesAndCancelInterruptsAHeldConnection) {
  ASSERT_TRUE(job_.StartDownload(server_.Url("/hold.bin"), "Save/", false, 0, true, false, "", false));
  const int32_t waiting = job_.WaitRequest();
  EXPECT_TRUE(job_.IsWaitPending(waiting));
  // A busy job returns false and queues nothing, and the wait of the running download keeps its
  // number.
  EXPECT_FALSE(job_.StartDownload(server_.Url("/other.txt"), "", false, 0, false, false, "", false));
  EXPECT_EQ(waiting, job_.WaitRequest());
  // Wait until the worker has the answer's head and reads the body the server keeps open.
  for (int frame = 0; frame < 4000 && job_.totalBytes != 100000; ++frame) {
    job_.PollDownload();
    Sleep(2);
  }
  ASSERT_EQ(100000, job_.totalBytes.load());
  // The total is known as soon as the head is read; the pause gives the worker time to enter the
  // blocking read that the cancel has to break.
  Sleep(50);
  EXPECT_TRUE(GameFileExists("hold.bin_tmp"));
  // Moves the current folder away, so the check at the end can show that the cancel set it back to
  // the game folder.
  SetCurrentDirectoryW(scratch_.path().c_str());

  job_.CancelDownload();
  // Still held when the cancel has returned, so the job ended without any help from the server.
  EXPECT_FALSE(server_.HeldConnectionReleased()) << "the cancel waited for the server instead of interrupting";
  EXPECT_FALSE(job_.busy);
  EXPECT_FALSE(job_.IsWaitPending(waiting));
  EXPECT_EQ(-1, job_.DownloadFigure(kSysDownloadState));
  EXPECT_FALSE(GameFileExists("hold.bin_tmp"));
  EXPECT_FALSE(GameFileExists("Save/hold.bin"));
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(gameFolderWide_, std::wstring(current));
  EXPECT_TRUE(errors_.Reports().empty());
}

TEST_F(DownloadJobTest, PacingRingWaitsBeforeAndAfter) {
  struct Case {
    int32_t before;
    int32_t after;
  };
  // 900 ms after every response, and the slots' waits on top; slot 3 never adds one.
  const Case cases[] = {{0, 900}, {200, 1000}, {400, 1100}, {400, 1100}, {1400, 1400}, {2400, 1800}, {3400, 2300}};
  DownloadJob job;
  for (size_t index = 0; index < std::size(cases); ++index) {
    // Cleared for each request, so the sums cover that request alone.
    RecordedWaits().clear();
    ASSERT_TRUE(job.StartDownload(server_.Url("/paced.txt"), "", true, 0, false, false, "", false));
    PollUntilIdle(job);
    EXPECT_EQ(1, job.DownloadFigure(kSysDownloadState));
    EXPECT_EQ(cases[index].before, SumWaits(DownloadWaitPoint::kBeforeRequest)) << "request " << index + 1;
    EXPECT_EQ(500, SumWaits(DownloadWaitPoint::kBeforeReading)) << "request " << index + 1;
    EXPECT_EQ(cases[index].after, SumWaits(DownloadWaitPoint::kAfterResponse)) << "request " << index + 1;
  }
  // The loopback host skips the ring both ways but keeps the pause before reading.
  RecordedWaits().clear();
  // Names localhost instead of using server_.Url, whose host is paced, as the loop above shows.
  ASSERT_TRUE(job.StartDownload("http://localhost:" + std::to_string(server_.port()) + "/local.txt", "", true, 0,
                                false, false, "", false));
  PollUntilIdle(job);
  EXPECT_EQ(1, job.DownloadFigure(kSysDownloadState));
  EXPECT_EQ(0, SumWaits(DownloadWaitPoint::kBeforeRequest));
  EXPECT_EQ(500, SumWaits(DownloadWaitPoint::kBeforeReading));
  EXPECT_EQ(0, SumWaits(DownloadWaitPoint::kAfterResponse));
  // Requests more than 30 seconds apart wait nothing before.
  GameSystemState.playTime += 31;
  RecordedWaits().clear();
  ASSERT_TRUE(job.StartDownload(server_.Url("/paced.txt"), "", true, 0, false, false, "", false));
  PollUntilIdle(job);
  EXPECT_EQ(0, SumWaits(DownloadWaitPoint::kBeforeRequest));
}

TEST_F(DownloadJobTest, LoopbackPrefixes) {
  struct Case {
    const char* url;
    bool loopback;
  };
  const Case cases[] = {
      {"http://localhost/a.txt", true},   {"https://localhost:80/a.txt", true},
      {"http://localhostx/a.txt", false}, {"http://127.0.0.2/a.txt", false},
      {"ftp://localhost/a.txt", false},   {"http://localhost", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.loopback, IsLoopbackUrl(c.url)) << c.url;
}

TEST_F(DownloadJobTest, ProxyFromGameIni) {
  TestServer proxy([](const SeenRequest& request) { return Answer{Response(200, "via proxy " + request.path)}; });
  GameIni.Proxy = "127.0.0.1";
  // The port is kept as text, as in the ini file.
  GameIni.ProxyPort = std::to_string(proxy.port());
  // The target port is closed: only the proxy can answer.
  ASSERT_TRUE(Get("http://127.0.0.1:9/far/p.txt", ""));
  EXPECT_EQ(1, job_.DownloadFigure(kSysDownloadState));
  ASSERT_EQ(1u, proxy.Seen().size());
  // A request to a proxy names the whole URL in its first line, where a direct one gives only the
  // path.
  EXPECT_EQ("GET http://127.0.0.1:9/far/p.txt HTTP/1.1", proxy.Seen()[0].requestLine);
  EXPECT_EQ("via proxy /far/p.txt", GameFile("p.txt"));

  // "NO" turns the proxy off even though the port is still set. The proxy's count stays at 1 and
  // server_ sees the request.
  GameIni.Proxy = "NO";
  ASSERT_TRUE(Get(server_.Url("/direct.txt"), ""));
  EXPECT_EQ(1, job_.DownloadFigure(kSysDownloadState));
  EXPECT_EQ(1u, proxy.Seen().size());
  EXPECT_EQ("GET /direct.txt HTTP/1.1", server_.Seen().back().requestLine);
}

TEST_F(DownloadJobTest, RefusedHostsAreReported) {
  // Built from the first entry of the job's own list, so the test follows a change to that list.
  const std::string url = std::string("http://") + kRefusedDownloadHosts[0] + "/a.txt";
  EXPECT_TRUE(job_.StartDownload(url, "", false, 0, true, false, "", false));
  EXPECT_FALSE(job_.busy);
  ASSERT_EQ(1u, errors_.Reports().size());
  EXPECT_EQ("公式サイトのURLには接続できません", errors_.Reports()[0]);
}

TEST_F(DownloadJobTest, ServicesStartTheGameJobAndEndItsWait) {
  // A copy and not a reference, because installing the download services replaces the current set.
  const SystemVariableServices previous = GetSystemVariableServices();
  InstallDownloadServices();
  const SystemVariableServices& services = GetSystemVariableServices();
  ASSERT_NE(nullptr, services.startDownload);
  ASSERT_NE(nullptr, services.downloadWaitPending);
  int32_t waitRequest = 0;
  // Here the caller passes a place for the wait's number instead of the flag that StartDownload
  // takes.
  ASSERT_TRUE(services.startDownload(server_.Url("/echo.txt"), "", true, 0, &waitRequest, false, "", false));
  EXPECT_NE(0, waitRequest);
  EXPECT_TRUE(services.downloadWaitPending(waitRequest));
  // A wait is pending only for the number that was handed out, not for the next one.
  EXPECT_FALSE(services.downloadWaitPending(waitRequest + 1));
  PollUntilIdle(GameDownloadJob);
  EXPECT_FALSE(services.downloadWaitPending(waitRequest));
  EXPECT_EQ(1, services.downloadFigure(kSysDownloadState));
  // A figure number the job does not know reads as 0.
  EXPECT_EQ(0, services.downloadFigure(42));

  // A request refused at once leaves nothing to wait for; cancel through the services.
  ASSERT_TRUE(services.startDownload("abc", "", true, 0, &waitRequest, false, "", false));
  // The number of the earlier download is overwritten with 0, so a caller does not wait for a
  // request that never started.
  EXPECT_EQ(0, waitRequest);
  ASSERT_TRUE(services.startDownload(server_.Url("/hold.bin"), "", false, 0, &waitRequest, false, "", false));
  EXPECT_TRUE(services.downloadWaitPending(waitRequest));
  // GameDownloadJob outlives the test, so it must be idle again before the fixture and its server
  // go away.
  services.cancelDownload();
  EXPECT_FALSE(GameDownloadJob.busy);
  EXPECT_FALSE(services.downloadWaitPending(waitRequest));
  EXPECT_EQ(-1, services.downloadFigure(kSysDownloadState));
  SetSystemVariableServices(previous);
}

}  // namespace
