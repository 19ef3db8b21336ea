#pragma once

// A small HTTP/1.1 server on 127.0.0.1 with a free port, one thread per connection, for the
// tests of the downloads (WinINet is real under Wine; nothing leaves the machine). A handler
// answers each request; the server keeps what it saw.
// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// One request as the server saw it.
struct SeenRequest {
  std::string requestLine;
  std::string path;  // the path of the request line, an absolute URL reduced to its path
  std::string contentType;
  std::string body;
};

// What a handler sends back: the raw bytes, and whether to keep the connection open afterwards
// until the server stops.
struct Answer {
  std::string raw;
  bool hold = false;
};

inline std::string Response(int status, const std::string& body, bool withLength = true) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") + "\r\n";
  if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return head + "Connection: close\r\n\r\n" + body;
}

// A small HTTP/1.1 server on 127.0.0.1 with a free port, one thread per connection.
class TestServer {
 public:
  using Handler = std::function<Answer(const SeenRequest&)>;

  explicit TestServer(Handler handler) : handler_(std::move(handler)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int size = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 16);
    release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~TestServer() {
    SetEvent(release_);
    closesocket(listener_);
    acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    CloseHandle(release_);
  }

  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<SeenRequest> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // True once a held connection was let go by the server itself.
  bool HeldConnectionReleased() const { return heldReleased_; }

 private:
  void AcceptLoop() {
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      workers_.emplace_back([this, client] { Serve(client); });
    }
  }

  void Serve(SOCKET client) {
    std::string received;
    char buffer[8192];
    size_t headerEnd;
    while ((headerEnd = received.find("\r\n\r\n")) == std::string::npos) {
      const int got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) return (void)closesocket(client);
      received.append(buffer, got);
    }
    SeenRequest request;
    const std::string head = received.substr(0, headerEnd + 2);
    request.requestLine = head.substr(0, head.find("\r\n"));
    const size_t pathStart = request.requestLine.find(' ') + 1;
    request.path = request.requestLine.substr(pathStart, request.requestLine.rfind(' ') - pathStart);
    if (request.path.compare(0, 7, "http://") == 0)
      request.path = request.path.substr(request.path.find('/', 7));
    size_t length = 0;
    for (size_t line = head.find("\r\n") + 2; line < head.size(); line = head.find("\r\n", line) + 2) {
      const std::string text = head.substr(line, head.find("\r\n", line) - line);
      std::string name = text.substr(0, text.find(':'));
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      const std::string value = text.find(": ") == std::string::npos ? "" : text.substr(text.find(": ") + 2);
      if (name == "content-length") length = std::stoul(value);
      if (name == "content-type") request.contentType = value;
    }
    request.body = received.substr(headerEnd + 4);
    while (request.body.size() < length) {
      const int got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      request.body.append(buffer, got);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(request);
    }
    const Answer answer = handler_(request);
    send(client, answer.raw.data(), static_cast<int>(answer.raw.size()), 0);
    // A held connection is let go only when the server stops (or after a generous bound, so a
    // cancel that does not interrupt shows as a failure instead of a hang).
    if (answer.hold && WaitForSingleObject(release_, 20000) == WAIT_TIMEOUT) heldReleased_ = true;
    shutdown(client, SD_BOTH);
    closesocket(client);
  }

  Handler handler_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  HANDLE release_ = nullptr;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::atomic<bool> heldReleased_{false};
};

}  // namespace TestSupport
