/*
 * Fetches a URL into memory on a worker thread, then delivers the response as a string variable, a
 * file below the game folder, or both. StartDownload checks, paces and launches on the main
 * thread; DownloadWorker then splits the URL, runs the request and hands the received bytes to
 * FinishTransfer. Progress crosses threads in atomics, while the texts and the buffer are plain
 * fields that the main thread may touch only before the thread starts or after JoinWorker. state
 * is 0 while under way, 1 on success and -1 on failure or when idle. PollDownload must keep being
 * called, because busy refuses another start until it or CancelDownload has wound the job up.
 */
#include "engine/shell/download_job.h"

// The download is one of the few places where the engine calls Win32 directly: WinINet, the
// worker thread and its temporary file.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/system_variables.h"
#include "engine/interpreter/variable_store.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/system/system_time.h"

const char* const kRefusedDownloadHosts[] = {
    "zorv-rpg-editor.example",
    "www.zorv-rpg-editor.example",
};
// Counted here because the header declares the array without a size, so sizeof works only beside
// the definition.
const int32_t kRefusedDownloadHostCount =
    static_cast<int32_t>(sizeof(kRefusedDownloadHosts) / sizeof(kRefusedDownloadHosts[0]));

namespace {

// Both the size of AsyncSlot::buffer and the byte count asked of InternetReadFile; a read must
// never ask for more than the buffer holds.
constexpr int32_t kReadSize = 4096;
constexpr int32_t kTempFileAttempts = 10;
constexpr int32_t kPacingWindowSeconds = 30;
// Waits of the pacing ring for slots 1 .. 6, before a request and after its response.
constexpr int32_t kWaitBefore[kDownloadRingSize] = {0, 200, 200, 0, 1000, 1000, 1000};
constexpr int32_t kWaitAfter[kDownloadRingSize] = {0, 100, 100, 0, 300, 400, 500};
constexpr int32_t kWaitBeforeReading = 500;
constexpr int32_t kWaitAfterResponse = 900;
constexpr char kContentTag[] = "<<CONTENT>>";
constexpr char kContentEndTag[] = "<<CONTENT_END>>";

// Called from the main thread in PaceBeforeRequest and from the worker in WorkerWait. It is a
// plain pointer, so change it only while no download runs.
DownloadWaitFunction g_waitFunction = nullptr;
// Read by the worker; a test sets it before the download starts.
std::atomic<int64_t> g_memoryLimit{kLargestDownload};
// The buffer is made this much larger than the length it is made for.
constexpr int64_t kDownloadBufferSlack = 10;

int64_t DownloadMemoryLimit() { return g_memoryLimit.load(); }

// A catalogue message, or its key when the catalogue lacks it.
std::string Message(const char* key) {
  // The catalogue answers a key it lacks with kMessageErrorText, which is recognised by its
  // content rather than its address.
  const char* text = GetMessageText(std::string_view(key));
  return std::strcmp(text, kMessageErrorText) == 0 ? std::string(key) : std::string(text);
}

std::string FillText(const std::string& format, const std::string& value) {
  std::string result = format;
  // Only the first "%s" is replaced and the value goes in literally, so percent signs inside a URL
  // are never read as a format. A format without "%s" comes back unchanged.
  const size_t at = result.find("%s");
  if (at != std::string::npos) result.replace(at, 2, value);
  return result;
}

std::string ReduceDoubleSlashes(std::string path) {
  // The search resumes at the same position after an erase, so longer runs shrink completely:
  // "a///b" becomes "a//b" and then "a/b".
  for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at)) path.erase(at, 1);
  return path;
}

void MakeGameFolderCurrent() { SetCurrentDirectoryW(Utf8ToWide(GameFolder)); }

void CloseInternet(std::atomic<void*>& handle) {
  // The exchange takes the handle out before closing it, so the worker and a later EndDownload can
  // both call this without closing the same handle twice.
  void* const open = handle.exchange(nullptr);
  if (open != nullptr) InternetCloseHandle(static_cast<HINTERNET>(open));
}

std::string QueryHeader(HINTERNET request, DWORD info) {
  char buffer[1024] = {};
  // One byte is held back so that the text stays terminated. A header that is absent or does not
  // fit yields an empty string.
  DWORD size = sizeof(buffer) - 1;
  DWORD index = 0;
  if (!HttpQueryInfoA(request, info, buffer, &size, &index)) return std::string();
  return std::string(buffer, std::min<DWORD>(size, sizeof(buffer) - 1));
}

}  // namespace

int64_t SetDownloadMemoryLimit(int64_t bytes) {
  // Negative values restore the default too. Larger ones are capped, because the sizes are later
  // narrowed to 32 bits.
  return g_memoryLimit.exchange(bytes > 0 ? std::min(bytes, kLargestDownload) : kLargestDownload);
}

DownloadWaitFunction SetDownloadWaitFunction(DownloadWaitFunction wait) {
  const DownloadWaitFunction previous = g_waitFunction;
  g_waitFunction = wait;
  return previous;
}

// For example "a/b.zip?x=1" gives "b.zip" and "a/b/" gives "index.htm", while "b.zip" alone has no
// separator and gives nothing.
std::string DownloadFileNameFromUrl(const std::string& url) {
  const std::string beforeQuery = url.substr(0, url.find('?'));
  const size_t separator = beforeQuery.find_last_of("/\\");
  if (separator == std::string::npos || separator == 0) return std::string();
  if (separator + 1 == beforeQuery.size()) return "index.htm";
  const std::string name = beforeQuery.substr(separator + 1);
  // The name is appended to folder paths for the temporary file and possibly the destination, so
  // names that mean a folder, a drive or a file stream are turned away.
  if (name == "." || name == ".." || name.find(':') != std::string::npos) return std::string();
  return name;
}

bool IsLoopbackUrl(const std::string& url) {
  for (const char* scheme : {"http://localhost", "https://localhost"}) {
    const size_t length = std::strlen(scheme);
    // The character after the host must end it; otherwise a longer host name that merely begins
    // with "localhost" would count as loopback and skip the pacing.
    if (url.compare(0, length, scheme) == 0 && url.size() > length &&
        (url[length] == ':' || url[length] == '/'))
      return true;
  }
  return false;
}

bool IsDownloadOutputPathAllowed(const std::string& outputPath) {
  // These are plain substring tests, so an ordinary name such as "a..b.txt" is refused as well.
  return outputPath.find(':') == std::string::npos && outputPath.find("..") == std::string::npos;
}

DownloadJob::DownloadJob() {
  // The value must lie before any pacing window. Zeros would look like requests made at play time
  // 0 and slow down the first downloads of a game.
  std::fill(std::begin(requestTimes), std::end(requestTimes), -100);
}

DownloadJob::~DownloadJob() {
  // Only the worker is stopped here: the other process-wide objects may be gone already.
  if (thread != nullptr) {
    // The flag is set before the event, because a worker woken by the event decides by the flag
    // whether to stop.
    cancelled = true;
    SetEvent(cancelEvent);
    JoinWorker();
  }
  // Closed only after the join, since the worker writes through this handle and waits on the
  // event.
  if (tempFile != nullptr) CloseHandle(tempFile);
  if (cancelEvent != nullptr) CloseHandle(cancelEvent);
}

// Reads the main thread's copy rather than the live atomics, so a figure stays the same between
// two calls of PollDownload, apart from a cancel. Number 43 reads index 0 and 48 reads index 5,
// the state.
int32_t DownloadJob::DownloadFigure(int32_t number) const {
  return number >= kSysDownloadBytesDone && number <= kSysDownloadState
             ? DownloadProgress[number - kSysDownloadBytesDone]
             : 0;
}

// Each refusal goes through ReportDownloadError, which also ends the job. When this returns an
// empty name, busy and waitPending are therefore already cleared and the caller has nothing to
// undo.
std::string DownloadJob::CheckRequest(const std::string& outputPath) {
  for (int32_t index = 0; index < kRefusedDownloadHostCount; ++index) {
    if (url.find(kRefusedDownloadHosts[index]) == std::string::npos) continue;
    ReportDownloadError(Message("公式サイトのURLには接続できません"), FillText(Message("URL : %s"), url),
                        ProcessLocationText());
    return std::string();
  }
  isLoopback = IsLoopbackUrl(url);
  if (!IsDownloadOutputPathAllowed(outputPath)) {
    if (TestPlayFlag != 0) {
      ReportDownloadError(
          Message("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
          Message("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
          ProcessLocationText());
    } else {
      // Three empty texts show no box but still return the job to idle; the detailed message
      // appears in test play only.
      ReportDownloadError(std::string(), std::string(), std::string());
    }
    return std::string();
  }
  const std::string name = DownloadFileNameFromUrl(url);
  if (name.empty()) {
    ReportDownloadError(Message("URLにファイル名が指定されていません"), FillText(Message("URL : %s"), url),
                        std::string());
    return std::string();
  }
  return name;
}

void DownloadJob::CreateOutputFolders(const std::string& outputPath) {
  // Each folder of the output path is created in turn inside the game folder.
  std::string slashed = outputPath;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string folder = GameFolder;
  // The text after the last slash is the file name and gets no folder: "a/b/c.txt" creates "a/"
  // and then "a/b/".
  for (size_t start = 0, end; (end = slashed.find('/', start)) != std::string::npos; start = end + 1) {
    folder = ReduceDoubleSlashes(folder + slashed.substr(start, end - start) + "/");
    // The call also fails when the folder already exists, so a failure is no reason to stop here.
    CreateDirectoryW(Utf8ToWide(folder), nullptr);
  }
}

// After the shift, slot n holds the play time of the n-th request before this one, and each one
// still inside the window adds its wait. With now at 100 and earlier requests at 95, 80 and 60,
// slots 1 and 2 add 200 ms each, while slot 3 lies before 70 and is skipped. Six recent requests
// add up to 3400 ms. The waits block the main thread.
void DownloadJob::PaceBeforeRequest() {
  const int32_t now = GameSystemState.playTime;
  // The ranges overlap towards higher slots, so the copy runs from the end; a forward copy could
  // overwrite times before they were moved.
  std::copy_backward(requestTimes, requestTimes + kDownloadRingSize - 1, requestTimes + kDownloadRingSize);
  requestTimes[0] = now;
  for (int32_t slot = 1; slot < kDownloadRingSize; ++slot) {
    if (requestTimes[slot] < now - kPacingWindowSeconds || kWaitBefore[slot] == 0) continue;
    if (g_waitFunction != nullptr) {
      g_waitFunction(DownloadWaitPoint::kBeforeRequest, kWaitBefore[slot]);
    } else {
      DiVod::System_WaitMs(kWaitBefore[slot]);
    }
  }
}

bool DownloadJob::StartDownload(const std::string& requestUrl, const std::string& outputPath,
                                bool keepInMemory, int32_t resultVariableId, bool wantWait,
                                bool post, const std::string& postContent, bool convert) {
  // Nothing may be changed before this test, because a running worker is using the fields below.
  // Later failures return true, since they have been handled and the job is idle again.
  if (busy) return false;
  busy = true;
  // Cleared before the checks, so that a refusal, which runs EndDownload, does not delete a path
  // left from an earlier download.
  tempFilePath.clear();
  // The number is drawn before the checks, so a refused request has one too. EndDownload then
  // clears waitPending, and StartGameDownload hands out 0 instead.
  if (wantWait) {
    waitRequest = ++nextWaitRequest;
    if (waitRequest <= 0) waitRequest = nextWaitRequest = 1;
    waitPending = true;
  }
  noFile = keepInMemory;
  url = requestUrl;
  usePost = post;
  content = postContent;
  convertText = convert;

  const std::string name = CheckRequest(outputPath);
  if (name.empty()) return true;
  // A name longer than the array is cut to 2559 bytes, which leaves room for the terminator.
  const size_t copied = std::min<size_t>(name.size(), kDownloadFileNameSize - 1);
  std::memcpy(fileName, name.data(), copied);
  fileName[copied] = '\0';

  CreateOutputFolders(outputPath);
  MakeGameFolderCurrent();

  // A trailing separator of the output path survives here; FinishTransfer takes it as a folder and
  // appends the file name.
  destinationPath = ReduceDoubleSlashes(GameFolder + outputPath);
  tempFolder = GameFolder;
  resultVariable = resultVariableId;
  // Taken before the pacing, so those waits count in elapsedSeconds and lower bytesPerSecond.
  startTime = DiVod::System_GetMilliseconds();
  bytesPerSecond = 0;
  elapsedSeconds = 0;
  remainingSeconds = 0;

  if (!isLoopback) PaceBeforeRequest();

  // "b.zip" is first received as "b.zip_tmp" in the game folder; CreateTempFile may append a
  // digit.
  tempFilePath = tempFolder + fileName + "_tmp";
  state = 0;
  errorMessage.clear();
  errorDetail.clear();
  errorLocation.clear();
  resultText.clear();
  cancelled = false;
  // The event is manual-reset: once a cancel sets it, every later wait of that worker ends at once
  // too. It is reused between downloads, so it must be reset before the new thread starts, or the
  // first wait would end immediately.
  if (cancelEvent == nullptr) cancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(cancelEvent);
  thread = CreateThread(nullptr, 0, &DownloadThreadEntry, this, 0, nullptr);
  if (thread == nullptr) {
    ReportDownloadError(FillText(Message("ファイル %s のダウンロードに失敗しました"), fileName), url, std::string());
  }
  return true;
}

unsigned long __stdcall DownloadJob::DownloadThreadEntry(void* job) {
  static_cast<DownloadJob*>(job)->DownloadWorker();
  ReleaseThreadConversionRings();
  return 0;
}

// False means the download was cancelled and the caller must leave. A replacement wait function
// does not watch the event, so a cancel is noticed only after it returns.
bool DownloadJob::WorkerWait(DownloadWaitPoint point, int32_t milliseconds) {
  if (g_waitFunction != nullptr) {
    g_waitFunction(point, milliseconds);
  } else {
    WaitForSingleObject(cancelEvent, static_cast<DWORD>(milliseconds));
  }
  return !cancelled;
}

bool DownloadJob::CreateTempFile() {
  const std::string base = tempFilePath;
  for (int32_t attempt = 0; attempt < kTempFileAttempts; ++attempt) {
    // Tries the plain name first and then the suffixes 1 to 9, which helps when another process
    // holds a file of that name open.
    const std::string path = attempt == 0 ? base : base + std::to_string(attempt);
    HANDLE file = CreateFileW(Utf8ToWide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      tempFile = file;
      // Records the name that worked, because FinishTransfer copies from this path and both it and
      // EndDownload delete it.
      tempFilePath = path;
      return true;
    }
  }
  state = -1;
  errorMessage = Message("ネット接続エラー：一時ファイルが作成できませんでした");
  errorDetail = base;
  return false;
}

void DownloadJob::CloseWorkerHandles() {
  // Children are closed before their parents. Closing the request also brings the callback that
  // gives back its share of the AsyncSlot.
  CloseInternet(request);
  CloseInternet(connection);
  CloseInternet(internetHandle);
}

void DownloadJob::DownloadWorker() {
  // Three cases reach RunAsyncRequest: empty uses the system's proxy settings, "NO" connects
  // directly, and anything else becomes "host:port".
  std::string proxy;
  if (GameIni.Proxy == "NO") {
    proxy = "NO";
  } else if (!GameIni.Proxy.empty()) {
    proxy = GameIni.Proxy + ":" + GameIni.ProxyPort;
  }
  if (!noFile && !CreateTempFile()) return;

  char hostBuffer[4096] = {};
  char pathBuffer[4096] = {};
  URL_COMPONENTSA urlParts = {};
  urlParts.dwStructSize = sizeof(urlParts);
  urlParts.lpszHostName = hostBuffer;
  urlParts.dwHostNameLength = sizeof(hostBuffer);
  urlParts.lpszUrlPath = pathBuffer;
  urlParts.dwUrlPathLength = sizeof(pathBuffer);
  if (!InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &urlParts)) {
    // The error texts are still empty, so PollDownload ends the job without showing a box.
    state = -1;
    return;
  }
  hostName = hostBuffer;
  urlPath = pathBuffer;
  port = urlParts.nPort;
  // Certificates are checked in full: a wrong name or date fails the request.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (urlParts.nScheme == INTERNET_SCHEME_HTTPS) {
    flags |= INTERNET_FLAG_SECURE;
  } else if (urlParts.nScheme != INTERNET_SCHEME_HTTP) {
    // The connection is opened as an HTTP service, so other schemes fail here, also without a box.
    state = -1;
    return;
  }

  body.clear();
  if (!usePost) {
    method = "GET";
    headers = "Accept: */*\r\n\r\n";
  } else {
    method = "POST";
    std::string contentType = "application/x-www-form-urlencoded";
    body = content;
    // Content may name its own type between the two tags. With "text/plain" between them and "abc"
    // after the end tag, the type is "text/plain" and the body "abc"; text before the opening tag
    // is dropped. Unless both tags are found in this order, the whole content is sent as a form.
    const size_t open = content.find(kContentTag);
    const size_t close = open == std::string::npos ? std::string::npos
                                                    : content.find(kContentEndTag, open + sizeof(kContentTag) - 1);
    if (close != std::string::npos) {
      const size_t typeStart = open + sizeof(kContentTag) - 1;
      contentType = content.substr(typeStart, close - typeStart);
      body = content.substr(close + sizeof(kContentEndTag) - 1);
    }
    headers = "Content-Type: " + contentType;
  }
  // Reset first, so that a request that gets no answer does not leave the status of the previous
  // one standing.
  GameRuntimeState.lastHttpStatus = -1;
  if (!RunRequest(flags, proxy)) {
    state = -1;
    CloseWorkerHandles();
    return;
  }
  FinishTransfer();
}

// The session runs in asynchronous mode so that the worker's waits for the server end at a
// cancel on every platform (closing a handle does not interrupt a blocked call everywhere). An
// operation still pending when the worker leaves completes into its AsyncSlot, which the
// callback frees when the request handle closes.
struct AsyncSlot {
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The first share belongs to RunRequest; the request handle gets a second one when it is opened.
  std::atomic<int32_t> owners{1};
  DWORD result = 0;
  DWORD error = 0;
  DWORD bytesRead = 0;
  // Held in the slot rather than on the worker's stack, because a read still pending after a
  // cancel may write here once the worker has left.
  char buffer[kReadSize] = {};
  // What a pending send may still read after a cancel.
  std::string headers;
  std::string body;
  ~AsyncSlot() { CloseHandle(done); }
  void Release() {
    // fetch_sub returns the count before the decrease, so 1 means that this was the last share.
    if (owners.fetch_sub(1) == 1) delete this;
  }
};

namespace {

void CALLBACK AsyncStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD) {
  AsyncSlot* const slot = reinterpret_cast<AsyncSlot*>(context);
  // The session and the connection carry context 0, so their notifications end here.
  if (slot == nullptr) return;
  if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    const INTERNET_ASYNC_RESULT* const outcome = static_cast<const INTERNET_ASYNC_RESULT*>(information);
    slot->result = static_cast<DWORD>(outcome->dwResult);
    slot->error = outcome->dwError;
    // Signalled only after the outcome is stored, because the waiting worker reads result and
    // error straight away.
    SetEvent(slot->done);
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    slot->Release();
  }
}

}  // namespace

// started: what the call that began the operation returned. The slot's event was reset before
// that call, so it signals this operation's end only.
bool DownloadJob::Complete(AsyncSlot& slot, BOOL started) {
  if (started) return true;
  // Must directly follow the call that began the operation, before another API call replaces the
  // last error.
  if (GetLastError() != ERROR_IO_PENDING) return false;
  HANDLE const events[2] = {slot.done, cancelEvent};
  // When both events are set the wait reports the lower index, the finished operation, so the flag
  // is tested as well to let a cancel win.
  if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 || cancelled) return false;
  SetLastError(slot.error);
  return slot.result != 0;
}

bool DownloadJob::RunRequest(unsigned long requestFlags, const std::string& proxy) {
  // On the heap because a cancelled operation may complete after this method has returned;
  // whichever of the worker and the request handle lets go last deletes it.
  AsyncSlot* const slot = new AsyncSlot;
  const bool done = RunAsyncRequest(*slot, requestFlags, proxy);
  slot->Release();
  return done;
}

bool DownloadJob::RunAsyncRequest(AsyncSlot& slot, unsigned long requestFlags, const std::string& proxy) {
  const DWORD access = proxy.empty() ? INTERNET_OPEN_TYPE_PRECONFIG
                       : proxy == "NO" ? INTERNET_OPEN_TYPE_DIRECT
                                       : INTERNET_OPEN_TYPE_PROXY;
  const char* proxyName = access == INTERNET_OPEN_TYPE_PROXY ? proxy.c_str() : nullptr;
  internetHandle = InternetOpenA("ZORV RPG EDITOR", access, proxyName, nullptr, INTERNET_FLAG_ASYNC);
  if (internetHandle.load() == nullptr) {
    state = -1;
    errorMessage = FillText(Message("ファイル %s のダウンロードに失敗しました"), fileName);
    errorDetail = url;
    return false;
  }
  // Set on the session before the other handles are opened, since they inherit it. Without the
  // callback no pending operation would signal its end and the request's share of the slot would
  // never be released.
  InternetSetStatusCallbackA(static_cast<HINTERNET>(internetHandle.load()), &AsyncStatus);
  if (cancelled) return false;
  connection = InternetConnectA(static_cast<HINTERNET>(internetHandle.load()), hostName.c_str(), port,
                                nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (connection.load() == nullptr || cancelled) return false;
  slot.owners.fetch_add(1);  // the request handle's share, given back when it closes
  request = HttpOpenRequestA(static_cast<HINTERNET>(connection.load()), method.c_str(), urlPath.c_str(),
                             nullptr, nullptr, nullptr, requestFlags, reinterpret_cast<DWORD_PTR>(&slot));
  // Without a handle no closing notification will come, so the share is taken back here. The
  // worker's own share keeps the slot alive.
  if (request.load() == nullptr) slot.owners.fetch_sub(1);
  if (request.load() == nullptr || cancelled) return false;
  HINTERNET const openRequest = static_cast<HINTERNET>(request.load());
  slot.headers = headers;
  slot.body = body;
  void* const bodyData = usePost ? slot.body.data() : nullptr;
  const DWORD bodyLength = usePost ? static_cast<DWORD>(slot.body.size()) : 0;
  ResetEvent(slot.done);
  if (!Complete(slot, HttpSendRequestA(openRequest, slot.headers.c_str(), static_cast<DWORD>(slot.headers.size()),
                                       bodyData, bodyLength))) {
    return false;
  }
  DWORD status = 0;
  DWORD statusSize = sizeof(status);
  if (!HttpQueryInfoA(openRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr)) {
    return false;
  }
  // Stored before the test, so the game can still read the status of an answer that is then
  // rejected.
  GameRuntimeState.lastHttpStatus = static_cast<int32_t>(status);
  if (status != 200) return false;
  // The length is read as a 64-bit number; a negative or unreadable one counts as unknown.
  const std::string lengthText = QueryHeader(openRequest, HTTP_QUERY_CONTENT_LENGTH);
  const int64_t length = lengthText.empty() ? -1 : std::strtoll(lengthText.c_str(), nullptr, 10);
  if (!PrepareBuffer(length)) return false;
  if (!WorkerWait(DownloadWaitPoint::kBeforeReading, kWaitBeforeReading)) return false;

  return ReadBody(slot, length);
}

bool DownloadJob::PrepareBuffer(int64_t length) {
  const int64_t limit = DownloadMemoryLimit();
  // Compared in 64 bits before the length is narrowed to 32 bits below.
  if (length > limit) {
    FailTooLarge();
    return false;
  }
  totalBytes = length < 0 ? kUnknownDownloadLength : static_cast<int32_t>(length);
  receivedBytes = 0;
  data.clear();
  try {
    // This is a first size, not a limit: a length of 5000 reserves 5010 bytes, and ReadBody may
    // grow past it. Without a length, kUnknownDownloadLength or the smaller memory limit is used.
    data.reserve(static_cast<size_t>(std::min<int64_t>(length < 0 ? kUnknownDownloadLength : length, limit)) +
                 kDownloadBufferSlack);
  } catch (const std::bad_alloc&) {
    FailTooLarge();
    return false;
  }
  state = 0;
  return true;
}

void DownloadJob::FailTooLarge() {
  state = -1;
  errorMessage = FillText(Message("ファイル %s のダウンロードに失敗しました"), fileName);
  errorDetail = url;
}

bool DownloadJob::ReadBody(AsyncSlot& slot, int64_t length) {
  HINTERNET const openRequest = static_cast<HINTERNET>(request.load());
  int64_t received = 0;
  for (;;) {
    slot.bytesRead = 0;
    ResetEvent(slot.done);
    // A cancel leaves errorMessage empty, because stopping on request is not an error to report.
    if (cancelled || !Complete(slot, InternetReadFile(openRequest, slot.buffer, kReadSize, &slot.bytesRead))) {
      state = -1;
      if (!cancelled) errorMessage = FillText(Message("ファイル %s のダウンロードが途中中断されてしまいました"), fileName);
      return false;
    }
    const DWORD bytesRead = slot.bytesRead;
    received += bytesRead;
    // This is the displayed figure and stops at the 32-bit maximum, while received keeps the exact
    // count for the length check at the end.
    receivedBytes = SaturateToInt32(int64_t{receivedBytes} + bytesRead);
    elapsedSeconds = (DiVod::System_GetMilliseconds() - startTime) / 1000;
    // Whole seconds are used, with at least 1 as divisor because the first second counts as 0.
    // With 4000 of 10000 bytes after 2 seconds, the rate is 2000 and 3 seconds remain.
    bytesPerSecond = receivedBytes / std::max<int32_t>(1, elapsedSeconds);
    if (totalBytes != kUnknownDownloadLength) {
      remainingSeconds = (totalBytes - receivedBytes) / std::max<int32_t>(1, bytesPerSecond);
    }
    state = 0;
    // A successful read of zero bytes marks the end of the body.
    if (bytesRead == 0) break;
    // More than the buffer was made for (no length, or more than announced) grows it up to the
    // limit; a response past that fails whole rather than being stored cut.
    if (static_cast<int64_t>(data.size()) + bytesRead > DownloadMemoryLimit()) {
      FailTooLarge();
      return false;
    }
    try {
      data.insert(data.end(), slot.buffer, slot.buffer + bytesRead);
    } catch (const std::bad_alloc&) {
      FailTooLarge();
      return false;
    }
  }
  // A connection that closes before the announced length is a cut transfer, not a whole file.
  if (length >= 0 && received < length) {
    state = -1;
    errorMessage = FillText(Message("ファイル %s のダウンロードが途中中断されてしまいました"), fileName);
    return false;
  }
  return true;
}

void DownloadJob::FinishTransfer() {
  if (!isLoopback) {
    // A cancel leaves here with the temporary file still open; EndDownload closes and deletes it
    // after the join.
    if (!WorkerWait(DownloadWaitPoint::kAfterResponse, kWaitAfterResponse)) return CloseWorkerHandles();
    // The window is measured again from the present play time, so a request that counted before
    // the start may have dropped out. One recent request makes 900 + 100 = 1000 ms in total, six
    // make 2300 ms.
    const int32_t now = GameSystemState.playTime;
    for (int32_t slot = 1; slot < kDownloadRingSize; ++slot) {
      if (requestTimes[slot] < now - kPacingWindowSeconds || kWaitAfter[slot] == 0) continue;
      if (!WorkerWait(DownloadWaitPoint::kAfterResponse, kWaitAfter[slot])) return CloseWorkerHandles();
    }
  }
  if (resultVariable > 0) {
    // The variable receives the response up to its first zero byte, while the file gets all the
    // bytes. The text is only prepared here; PollDownload writes the variable on the main thread.
    const std::string text(reinterpret_cast<const char*>(data.data()),
                           std::find(data.begin(), data.end(), uint8_t{0}) - data.begin());
    resultText = convertText ? CodePageToUtf8(text, nullptr, CurrentDataLocale()) : text;
  }
  if (!noFile) {
    DWORD written = 0;
    // An empty response needs no write and counts as success, leaving an empty file.
    const bool wrote = data.empty() || WriteFile(tempFile, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    FlushFileBuffers(tempFile);
    // The file was opened without sharing, so it must be closed before it can be opened again for
    // the copy.
    CloseHandle(tempFile);
    tempFile = nullptr;
    if (!wrote) {
      state = -1;
      errorMessage = "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";
      errorDetail = tempFilePath;
      CloseWorkerHandles();
      return;
    }
  }
  data.clear();
  data.shrink_to_fit();
  CloseWorkerHandles();
  if (noFile) {
    state = 1;
    return;
  }
  std::string destination = destinationPath;
  // An output path such as "dl/" names a folder, so "b.zip" is stored as "dl/b.zip".
  if (!destination.empty() && (destination.back() == '/' || destination.back() == '\\')) destination += fileName;
  // The copy replaces the destination only now that the whole response is on disk.
  const FileRewrite copied = CopyFileWhole(Utf8ToWide(tempFilePath), Utf8ToWide(destination));
  DeleteFileW(Utf8ToWide(tempFilePath));
  if (!copied) {
    errorMessage = "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";
    errorDetail = copied.inUse ? destination + "\n" + FileInUseText() : destination;
    state = -1;
    return;
  }
  state = 1;
}

// Waits without a limit, so callers must know that the thread has ended or have signalled the
// cancel first. Afterwards the worker's plain fields may be read.
void DownloadJob::JoinWorker() {
  if (thread == nullptr) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  thread = nullptr;
}

// Runs on the main thread with no worker alive, since it frees the buffer and the file handle the
// worker uses. It serves refusals, failures and cancels alike, and clearing waitPending lets a
// waiting interpreter go on.
void DownloadJob::EndDownload() {
  data.clear();
  data.shrink_to_fit();
  if (!noFile && tempFile != nullptr) {
    CloseHandle(tempFile);
    tempFile = nullptr;
  }
  CloseWorkerHandles();
  MakeGameFolderCurrent();
  if (!noFile && !tempFilePath.empty()) DeleteFileW(Utf8ToWide(tempFilePath));
  state = -1;
  receivedBytes = -1;
  totalBytes = -1;
  busy = false;
  waitPending = false;
}

void DownloadJob::ReportDownloadError(const std::string& message, const std::string& detail,
                                      const std::string& location) {
  // The job still counts as busy until ShowErrorBox has returned; only then does EndDownload
  // release it and its wait.
  if (!message.empty() || !detail.empty() || !location.empty()) ShowErrorBox(message, detail, location);
  EndDownload();
}

void DownloadJob::PollDownload() {
  // Published before the busy test, so the values EndDownload leaves behind reach the game on the
  // next call.
  DownloadProgress[0] = receivedBytes;
  DownloadProgress[1] = totalBytes == kUnknownDownloadLength ? -1 : totalBytes.load();
  DownloadProgress[2] = bytesPerSecond;
  DownloadProgress[3] = elapsedSeconds;
  DownloadProgress[4] = remainingSeconds;
  DownloadProgress[5] = state;
  if (!busy) return;
  // A timeout of zero only asks whether the thread still runs and never holds up the frame.
  if (thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
    MakeGameFolderCurrent();
    return;
  }
  JoinWorker();
  if (state == 1) {
    if (resultVariable > 0) GameVariableStore.WriteStringVariable(resultVariable, nullptr, resultText);
    busy = false;
    waitPending = false;
    // FinishTransfer has already dealt with the temporary file, so the path is forgotten and no
    // later EndDownload tries to delete it.
    tempFilePath.clear();
  } else {
    ReportDownloadError(errorMessage, errorDetail, errorLocation);
  }
  MakeGameFolderCurrent();
}

void DownloadJob::CancelDownload() {
  // Acts only on a worker still running. One that has already ended is left for PollDownload,
  // which delivers its result or reports its error.
  if (thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
    // The worker stops waiting at the event and closes its handles itself as it ends.
    cancelled = true;
    SetEvent(cancelEvent);
    JoinWorker();
    EndDownload();
    // Published at once, so that the game sees the stopped state without waiting for the next
    // poll.
    DownloadProgress[5] = -1;
  }
  MakeGameFolderCurrent();
}

bool StartGameDownload(const std::string& url, const std::string& outputPath, bool noFile,
                       int32_t resultVariable, int32_t* waitRequest, bool usePost, const std::string& content,
                       bool convertText) {
  DownloadJob& job = GameDownloadJob;
  if (!job.StartDownload(url, outputPath, noFile, resultVariable, waitRequest != nullptr, usePost, content,
                         convertText)) {
    return false;
  }
  // A start that was refused or failed has already ended its wait, so the caller gets 0 and does
  // not wait.
  if (waitRequest != nullptr) *waitRequest = job.IsWaitPending(job.WaitRequest()) ? job.WaitRequest() : 0;
  return true;
}

bool GameDownloadWaitPending(int32_t waitRequest) { return GameDownloadJob.IsWaitPending(waitRequest); }

namespace {
void CancelGameDownload() { GameDownloadJob.CancelDownload(); }
int32_t GameDownloadFigure(int32_t number) { return GameDownloadJob.DownloadFigure(number); }
}  // namespace

void InstallDownloadServices() {
  // Starts from the services already installed and replaces four members, so the others keep their
  // values.
  SystemVariableServices services = GetSystemVariableServices();
  services.cancelDownload = &CancelGameDownload;
  services.downloadFigure = &GameDownloadFigure;
  services.startDownload = &StartGameDownload;
  services.downloadWaitPending = &GameDownloadWaitPending;
  SetSystemVariableServices(services);
}
