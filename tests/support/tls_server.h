// Test support: a loopback HTTPS (and plain HTTP) server of the test's own that logs every
// request, on ports the kernel picks.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"

namespace timbok::support {

struct Request {
  std::string listener;  // "https-127.0.0.1", "https-127.0.0.2" or "http"
  std::string method, path, host;
};
std::ostream& operator<<(std::ostream& o, const Request& r);

// tests/desktop/tls_server.py with a fresh self-signed certificate for IP 127.0.0.1 and
// 127.0.0.2, in a temporary folder removed with it. HTTPS on 127.0.0.1:P and 127.0.0.2:P, plain
// HTTP on 127.0.0.1:Q. Serves the files of `site` (default: an empty folder of its own, see
// site()), and /redirect-to-http, /attachment/NAME, /set-cookie, /report, /auth (a 401 with a realm of 8 kB).
class TlsServer {
public:
  struct Options {
    std::filesystem::path site;  // empty: <dir>/site, created empty
    std::chrono::seconds lifetime{120};  // the server ends by itself after this
    bool tls1_only = false;  // HTTPS in TLS 1.0 and nothing newer, as an old server speaks it
  };
  TlsServer();
  explicit TlsServer(Options options);
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int https_port() const { return m_https; }
  int http_port() const { return m_http; }
  std::string https_url(const std::string& path = "/", const std::string& ip = "127.0.0.1") const;
  std::string http_url(const std::string& path = "/") const;
  const std::filesystem::path& cert_path() const { return m_cert; }
  const std::filesystem::path& key_path() const { return m_key; }
  const std::filesystem::path& site() const { return m_site; }
  const std::filesystem::path& dir() const { return m_dir.path(); }
  // Writes a file of the site (served from disk on every request, so this works while it runs).
  void put(const std::string& relative_path, const std::string& content) const;
  bool alive() { return m_process.alive(); }
  Process& process() { return m_process; }

  // Every request so far, in order.
  std::vector<Request> requests() const;
  // The listener of every connection so far, in order, whether or not a request came on it.
  std::vector<std::string> connections() const;
  std::optional<Request> wait_for_request(const std::function<bool(const Request&)>& predicate,
                                          std::chrono::milliseconds timeout = 10s) const;

private:
  TempDir m_dir;  // first: removed last, after the server has been stopped
  std::filesystem::path m_cert, m_key, m_log, m_site;
  Process m_process;
  int m_https = 0, m_http = 0;
};

}  // namespace timbok::support
