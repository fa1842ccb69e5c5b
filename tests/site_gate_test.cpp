// The pane's network gate over real loopback sockets: a tunnel to the site, a refusal for every
// other request before anything is connected, and the reason when the site cannot be reached.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "toolkit/browser/site_gate.h"

namespace toolkit::browser {
namespace {

TEST(SiteGate, ReadsTheTargetOfAConnectAndNothingElse) {
  struct Case {
    const char* head;
    const char* host;  // null: no tunnel
    int port;
  };
  const Case cases[] = {
      {"CONNECT Timbok.Example:443 HTTP/1.1\r\nHost: timbok.example:443\r\n\r\n", "timbok.example", 443},
      {"CONNECT 127.0.0.1:8443 HTTP/1.0\r\n\r\n", "127.0.0.1", 8443},
      {"CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", "::1", 8443},
      {"GET http://timbok.example/ HTTP/1.1\r\n\r\n", nullptr, 0},
      {"CONNECT timbok.example HTTP/1.1\r\n\r\n", nullptr, 0},
      {"CONNECT timbok.example:0 HTTP/1.1\r\n\r\n", nullptr, 0},
      {"CONNECT timbok.example:70000 HTTP/1.1\r\n\r\n", nullptr, 0},
      {"CONNECT timbok.example:44x HTTP/1.1\r\n\r\n", nullptr, 0},
      {"CONNECT a:1:2 HTTP/1.1\r\n\r\n", nullptr, 0},
      {"CONNECT timbok.example:443\r\n\r\n", nullptr, 0},
      {"CONNECT :443 HTTP/1.1\r\n\r\n", nullptr, 0},
      {"connect timbok.example:443 HTTP/1.1\r\n\r\n", nullptr, 0},
  };
  for (const Case& c : cases) {
    const auto t = tunnel_of(c.head);
    if (!c.host) {
      EXPECT_FALSE(t) << c.head;
      continue;
    }
    ASSERT_TRUE(t) << c.head;
    EXPECT_EQ(t->host, c.host);
    EXPECT_EQ(t->port, c.port);
  }
}

// A loopback server that counts its connections and echoes what it gets, on threads of its own.
struct Echo {
  Echo() {
    service = g_threaded_socket_service_new(4);
    port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service), nullptr, nullptr);
    g_signal_connect(service, "run", G_CALLBACK(+[](GThreadedSocketService*, GSocketConnection* c, GObject*, gpointer self) -> gboolean {
                       ++static_cast<Echo*>(self)->connections;
                       char buffer[256];
                       gssize n;
                       GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c));
                       GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c));
                       while ((n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0)
                         g_output_stream_write_all(out, buffer, static_cast<gsize>(n), nullptr, nullptr, nullptr);
                       return TRUE;
                     }),
                     this);
    g_socket_service_start(service);
  }
  ~Echo() {
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
    g_object_unref(service);
  }
  GSocketService* service;
  guint16 port;
  std::atomic<int> connections{0};
};

// Sends `request` to the gate from a thread of its own while this thread runs the gate's main
// loop; returns what came back until the gate closed the connection or `enough` bytes came.
std::string Ask(const SiteGate& gate, const std::string& request, std::size_t enough = 1 << 20) {
  std::string answer;
  std::atomic<bool> done{false};
  const std::string address = gate.address();
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  std::thread client([&] {
    GSocketClient* c = g_socket_client_new();
    g_socket_client_set_timeout(c, 10);
    if (GSocketConnection* conn = g_socket_client_connect_to_host(c, "127.0.0.1", static_cast<guint16>(port), nullptr, nullptr)) {
      g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(conn)), request.data(), request.size(), nullptr,
                                nullptr, nullptr);
      char buffer[256];
      gssize n;
      while (answer.size() < enough &&
             (n = g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(conn)), buffer, sizeof buffer, nullptr, nullptr)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
      g_object_unref(conn);
    }
    g_object_unref(c);
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  client.join();
  return answer;
}

std::string Connect(const std::string& host, int port) {
  return "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

TEST(SiteGate, TunnelsToTheSiteAndRefusesEverythingElseBeforeConnecting) {
  Echo site, other;
  SiteGate gate(Site{"127.0.0.1", site.port});
  std::string why;
  ASSERT_TRUE(gate.start(why)) << why;
  ASSERT_EQ(gate.address().rfind("http://127.0.0.1:", 0), 0u) << gate.address();

  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  EXPECT_EQ(Ask(gate, Connect("127.0.0.1", site.port) + "ping", established.size() + 4), established + "ping");
  EXPECT_EQ(site.connections, 1);
  EXPECT_EQ(gate.refused(), 0);

  const std::string refused = "HTTP/1.1 403 Forbidden\r\n";
  const std::string asks[] = {
      Connect("127.0.0.1", other.port),                    // the site's host, another port
      Connect("127.0.0.2", site.port),                     // another host, the site's port
      Connect("name.invalid", site.port),                  // a name: never looked up
      "GET http://127.0.0.1:" + std::to_string(site.port) + "/ HTTP/1.1\r\n\r\n",  // plain http
      std::string(9000, 'x'),                              // a head that does not end
  };
  int n = 0;
  for (const std::string& ask : asks) {
    EXPECT_EQ(Ask(gate, ask).rfind(refused, 0), 0u) << ask.substr(0, 60);
    EXPECT_EQ(gate.refused(), ++n);
  }
  EXPECT_EQ(site.connections, 1);
  EXPECT_EQ(other.connections, 0);
  EXPECT_EQ(gate.last_failure(), nullptr);
}

TEST(SiteGate, SaysWhyTheSiteCouldNotBeReached) {
  guint16 closed = 0;
  {
    Echo gone;
    closed = gone.port;
  }
  SiteGate gate(Site{"127.0.0.1", closed});
  std::string why;
  ASSERT_TRUE(gate.start(why)) << why;
  EXPECT_EQ(Ask(gate, Connect("127.0.0.1", closed)).rfind("HTTP/1.1 502 ", 0), 0u);
  ASSERT_NE(gate.last_failure(), nullptr);
  EXPECT_TRUE(g_error_matches(gate.last_failure(), G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) << gate.last_failure()->message;
}

}  // namespace
}  // namespace toolkit::browser
