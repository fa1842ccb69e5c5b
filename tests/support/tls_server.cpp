// Test support: the loopback web server started with a fresh certificate, and its request log.
#include "tls_server.h"

#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

namespace timbok::support {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// ---- TlsServer ----

std::ostream& operator<<(std::ostream& o, const Request& r) {
  return o << r.listener << " " << r.method << " " << r.path << " (Host: " << r.host << ")";
}

TlsServer::TlsServer() : TlsServer(Options{}) {}

// Returns only once the server has reported its ports and is still running. On a throw the members
// built so far are destroyed, which stops a started server and removes the folder.
TlsServer::TlsServer(Options options) : m_dir("timbok-tls-") {
  const auto& dir = m_dir.path();
  m_cert = dir / "cert.pem";
  m_key = dir / "key.pem";
  m_log = dir / "requests.log";
  // A caller's folder is created if missing but not removed with m_dir.
  m_site = options.site.empty() ? dir / "site" : options.site;
  std::filesystem::create_directories(m_site);
  const auto ports = dir / "ports.json";
  {
    DevNull null;
    ProcessOptions quiet;
    quiet.stdin_fd = quiet.stdout_fd = quiet.stderr_fd = null.fd;
    Process openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,IP:127.0.0.2",
                     "-keyout", m_key.string(), "-out", m_cert.string()},
                    quiet);
    // No status means openssl was still running after 30 s; that is tested first because the
    // macros need a value. The throw then destroys the Process, which kills it.
    const auto st = openssl.wait_exit(30s);
    if (!st || !WIFEXITED(*st) || WEXITSTATUS(*st) != 0) throw SetupError("openssl could not make a certificate (" + StatusText(st) + ")");
  }
  DevNull null;
  ProcessOptions o;
  o.stdin_fd = null.fd;
  std::vector<std::string> argv{"python3", TIMBOK_TLS_SERVER, "--cert", m_cert.string(), "--key", m_key.string(), "--ports",
                                ports.string(), "--log", m_log.string(), "--site", m_site.string(), "--lifetime",
                                std::to_string(options.lifetime.count())};
  if (options.tls1_only) argv.emplace_back("--tls1-only");
  m_process = Process(argv, o);
  const auto end = Clock::now() + 15s;
  // The ports file appearing is the sign that the server is up. Checking alive() on each round
  // makes an early exit fail at once instead of after 15 s.
  while (!std::filesystem::exists(ports)) {
    if (!m_process.alive()) throw SetupError("the test web server ended at start (" + StatusText(m_process.status()) + ")");
    if (Clock::now() > end) throw SetupError("the test web server did not start in time");
    std::this_thread::sleep_for(20ms);
  }
  std::ifstream in(ports);
  // With exceptions off, malformed text parses to a discarded value, which is no object, so both
  // ports become 0 and the check below throws.
  const json p = json::parse(in, nullptr, false);
  m_https = p.is_object() ? p.value("https", 0) : 0;
  m_http = p.is_object() ? p.value("http", 0) : 0;
  if (m_https <= 0 || m_http <= 0) throw SetupError("the test web server wrote no ports");
  // The file outlasts its writer, so finding ports does not prove the server still runs.
  if (!m_process.alive()) throw SetupError("the test web server ended (" + StatusText(m_process.status()) + ")");
}

// The path follows the port directly and must start with a slash: "x" after port 8000 would give
// ":8000x".
std::string TlsServer::https_url(const std::string& path, const std::string& ip) const {
  return "https://" + ip + ":" + std::to_string(m_https) + path;
}

std::string TlsServer::http_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_http) + path;
}

// Replaces an existing file. A leading slash in relative_path would make operator/ discard m_site.
void TlsServer::put(const std::string& relative_path, const std::string& content) const {
  const auto target = m_site / relative_path;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << content;
}

std::vector<Request> TlsServer::requests() const {
  std::vector<Request> out;
  std::ifstream in(m_log);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Only whole lines: the last one may be half written.
  for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
    const json j = json::parse(all.substr(start, nl - start), nullptr, false);
    if (!j.is_object() || j.contains("connection")) continue;
    out.push_back({j.value("listener", ""), j.value("method", ""), j.value("path", ""), j.value("host", "")});
  }
  return out;
}

std::vector<std::string> TlsServer::connections() const {
  std::vector<std::string> out;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) {
    // A half-written last line does not parse as an object, so it is skipped here.
    const json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("connection")) out.push_back(j.value("connection", ""));
  }
  return out;
}

// Rereads the whole log on each round, so a request made before the call matches too, and the
// predicate may see the same request repeatedly.
std::optional<Request> TlsServer::wait_for_request(const std::function<bool(const Request&)>& predicate,
                                                   std::chrono::milliseconds timeout) const {
  const auto end = Clock::now() + timeout;
  for (;;) {
    for (const auto& r : requests())
      if (predicate(r)) return r;
    // Tested after the look at the log, so even a zero timeout gets one look.
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(30ms);
  }
}

}  // namespace timbok::support
