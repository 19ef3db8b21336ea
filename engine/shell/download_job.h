#pragma once

// The HTTP download of the download event command: one process-wide job that fetches a file or a
// text through WinINet on a worker thread while the game goes on. The main thread starts, polls
// and cancels; the worker owns its WinINet handles and the temporary file, and the main thread
// reads only whole 32-bit progress fields until the worker's thread has ended. Every file it
// writes stays inside the game folder: the name taken from the URL cannot hold a separator, and
// the output path is refused before anything is created.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct AsyncSlot;

// What a download is waiting for when it calls the wait seam.
enum class DownloadWaitPoint {
  kBeforeRequest,  // the pacing ring, on the main thread
  kBeforeReading,  // the fixed pause before the body is read, on the worker
  kAfterResponse,  // the pacing after a response, on the worker
};
// Replaces the waits (tests record them); null restores the real ones. Returns the previous one.
// The worker's waits end early when the download is cancelled.
using DownloadWaitFunction = void (*)(DownloadWaitPoint point, int32_t milliseconds);
DownloadWaitFunction SetDownloadWaitFunction(DownloadWaitFunction wait);

// The host names of the tool's own web site, which a game may not fetch from: the URL is searched
// for each of them as a plain substring.
extern const char* const kRefusedDownloadHosts[];
extern const int32_t kRefusedDownloadHostCount;

// The expected length when the server sends none, and the buffer first made for such a response.
inline constexpr int32_t kUnknownDownloadLength = 100000000;
// The most bytes a response may hold in memory, whatever it announced: the expected length is a
// 32-bit figure. A response that cannot be held whole fails with a report instead of being cut.
inline constexpr int64_t kLargestDownload = INT32_MAX - 10;
// Lowers that limit (tests serve responses above it); 0 restores it. Returns the previous one.
int64_t SetDownloadMemoryLimit(int64_t bytes);
inline constexpr int32_t kDownloadFileNameSize = 2560;
inline constexpr int32_t kDownloadRingSize = 7;

// The file name a URL gives: the text after the last "/" or "\" (not the first character) of the
// URL before its first "?"; "index.htm" when that is the last character. Empty for no name: no
// such separator, or a name that is "." or ".." or holds ":".
std::string DownloadFileNameFromUrl(const std::string& url);
// True when the URL starts with "http://" or "https://", the loopback host's name and ":" or "/".
bool IsLoopbackUrl(const std::string& url);
// True when an output path may be used: no ":" and no "..".
bool IsDownloadOutputPathAllowed(const std::string& outputPath);

class DownloadJob {
 public:
  DownloadJob();
  ~DownloadJob();
  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  // Checks the request on the main thread, paces it and starts the worker. False only when a
  // download is already under way. wantWait: a wait request number is drawn (WaitRequest()),
  // pending until the download ends in any way.
  bool StartDownload(const std::string& url, const std::string& outputPath, bool noFile,
                     int32_t resultVariable, bool wantWait, bool usePost, const std::string& content,
                     bool convertText);
  // Once per frame: publishes the progress, and after the worker's end delivers or reports.
  void PollDownload();
  // Stops a running download; harmless when none runs. The game folder is current afterwards.
  void CancelDownload();
  // Shows the report when a text is non-empty, then returns the job to idle.
  void ReportDownloadError(const std::string& message, const std::string& detail,
                           const std::string& location);

  // The wait request number of the last start that asked for one (0 none), and whether that
  // number still waits. The interpreter keeps the number; the job never writes into it.
  int32_t WaitRequest() const { return waitRequest; }
  bool IsWaitPending(int32_t request) const { return request != 0 && request == waitRequest && waitPending; }
  // The published figure of system variable 43 .. 48 (0 for another number).
  int32_t DownloadFigure(int32_t number) const;

  // Runs the request on the worker thread; returns 0.
  static unsigned long __stdcall DownloadThreadEntry(void* job);
  void DownloadWorker();

  // --- The job's fields ---
  bool busy = false;
  bool usePost = false;
  char fileName[kDownloadFileNameSize] = {};
  bool noFile = false;
  std::atomic<int32_t> state{-1};
  std::atomic<int32_t> receivedBytes{0};
  std::atomic<int32_t> totalBytes{0};
  std::atomic<int32_t> bytesPerSecond{0};
  int32_t startTime = 0;
  std::atomic<int32_t> elapsedSeconds{0};
  std::atomic<int32_t> remainingSeconds{0};
  int32_t resultVariable = 0;
  std::string destinationPath;
  std::string url;
  std::string tempFolder;
  int32_t waitRequest = 0;
  bool waitPending = false;
  int32_t requestTimes[kDownloadRingSize];
  std::string tempFilePath;
  std::string content;
  bool convertText = false;
  bool isLoopback = false;
  std::string hostName;
  std::string urlPath;
  uint16_t port = 0;
  std::string method;
  std::string headers;
  std::string body;  // the POST body; empty and unsent for a GET
  std::vector<uint8_t> data;
  std::string errorMessage;
  std::string errorDetail;
  std::string errorLocation;
  std::string resultText;
  int32_t DownloadProgress[6] = {0, 0, 0, 0, 0, -1};

 private:
  void EndDownload();
  // The checks of a start: the file name from the URL, or empty when the request was refused
  // (and already reported).
  std::string CheckRequest(const std::string& outputPath);
  void CreateOutputFolders(const std::string& outputPath);
  void PaceBeforeRequest();
  bool WorkerWait(DownloadWaitPoint point, int32_t milliseconds);
  bool CreateTempFile();
  bool RunRequest(unsigned long requestFlags, const std::string& proxy);
  void FinishTransfer();
  bool RunAsyncRequest(AsyncSlot& slot, unsigned long requestFlags, const std::string& proxy);
  bool Complete(AsyncSlot& slot, int started);
  // Makes the buffer for the announced length (-1 none sent); false, with the report set, when
  // the response could not be held whole.
  bool PrepareBuffer(int64_t length);
  // Reads the body into data; length is the announced one, -1 when none was sent.
  bool ReadBody(AsyncSlot& slot, int64_t length);
  // The report of a response too large to be held whole.
  void FailTooLarge();
  void CloseWorkerHandles();
  void JoinWorker();

  void* thread = nullptr;
  void* cancelEvent = nullptr;
  void* tempFile = nullptr;
  // Handles the worker opens and closes; a cancel takes the request to interrupt a blocked call.
  std::atomic<void*> internetHandle{nullptr};
  std::atomic<void*> connection{nullptr};
  std::atomic<void*> request{nullptr};
  std::atomic<bool> cancelled{false};
  int32_t nextWaitRequest = 0;
};

// The process-wide job.
extern DownloadJob GameDownloadJob;

// What the download event command calls (false: a download is already under way). A non-null
// waitRequest asks for a wait and receives its number (0 when there is nothing to wait for).
bool StartGameDownload(const std::string& url, const std::string& outputPath, bool noFile,
                       int32_t resultVariable, int32_t* waitRequest, bool usePost, const std::string& content,
                       bool convertText);
// Whether the wait of that number still holds its interpreter.
bool GameDownloadWaitPending(int32_t waitRequest);
// Fills the download members of the system-variable services.
void InstallDownloadServices();
