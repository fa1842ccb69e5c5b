// The loopback proxy in front of the pane's engine: a tunnel to the site, a refusal for the rest.
#include "toolkit/browser/site_gate.h"

#include <cstring>
#include <utility>
#include <vector>

namespace toolkit::browser {

// What outlives the gate: a connection still being read or answered when the gate goes holds
// this, not the gate.
namespace {
struct Connection;
}  // namespace

struct GateState {
  Site site;
  GError* last_failure = nullptr;
  int refused = 0;
  // How the desktop's proxy settings reach the site, asked once as the gate starts: asked for
  // every tunnel, GIO's resolver (libproxy) kept the first page waiting 6 ms. Tunnels to open
  // before the answer wait for it.
  enum class Route { unknown, direct, through_proxy } route = Route::unknown;
  // Plain pointers to connections with no operation pending; on_route must take each one up again,
  // as nothing else would end them.
  std::vector<Connection*> waiting;
  ~GateState() { g_clear_error(&last_failure); }
};

// What goes with the gate itself; callbacks that may run later must reach for the shared state
// instead.
struct SiteGate::Impl {
  std::shared_ptr<GateState> state = std::make_shared<GateState>();
  GSocketService* service = nullptr;
  GCancellable* cancel = g_cancellable_new();  // every connection's: cancelled when the gate goes
  guint16 port = 0;
};

namespace {

// A request head longer than this is not a proxy request of the engine's.
constexpr std::size_t kMaxHead = 8192;

constexpr const char kRefusal[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char kUnreachable[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";

// Owns itself: made in on_incoming, handed as user data from one asynchronous step to the next,
// and deleted in finish(). One step is pending at a time, so each callback must either start the
// next step or finish, and not touch the connection afterwards.
struct Connection {
  std::shared_ptr<GateState> state;
  GSocketConnection* client = nullptr;
  GSocketConnection* upstream = nullptr;
  // A reference of its own, so that it can still be used once the gate has dropped its own.
  GCancellable* cancel = nullptr;
  std::string head;
  std::string extra;  // bytes that came after the head: the tunnel's first
  char buffer[4096];

  // The client and the cancellable are set as the connection is made; only upstream may still be
  // null, when no tunnel was opened.
  ~Connection() {
    if (upstream) g_object_unref(upstream);
    g_object_unref(client);
    g_object_unref(cancel);
  }
};

// Closes without the cancellable, so that a cancelled gate does not keep the streams from closing.
// The pointer is dead after this call.
void finish(Connection* c) {
  g_io_stream_close(G_IO_STREAM(c->client), nullptr, nullptr);
  if (c->upstream) g_io_stream_close(G_IO_STREAM(c->upstream), nullptr, nullptr);
  delete c;
}

// Writes `text` to the engine, then ends the connection.
void answer_and_close(Connection* c, const char* text) {
  // GIO does not copy the text, so it must outlive the write; the callers pass constants.
  g_output_stream_write_all_async(
      g_io_stream_get_output_stream(G_IO_STREAM(c->client)), text, std::strlen(text), G_PRIORITY_DEFAULT, c->cancel,
      [](GObject* out, GAsyncResult* result, gpointer data) {
        // The result does not matter, as the connection ends whether or not the engine got the
        // answer.
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(out), result, nullptr, nullptr);
        finish(static_cast<Connection*>(data));
      },
      c);
}

void refuse(Connection* c) {
  ++c->state->refused;
  answer_and_close(c, kRefusal);
}

// Copies both ways until both directions have ended. Without WAIT_FOR_BOTH the first side to end
// would call back, and finish() would cut off what the other is still sending.
void splice(Connection* c) {
  g_io_stream_splice_async(G_IO_STREAM(c->client), G_IO_STREAM(c->upstream),
                           static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 | G_IO_STREAM_SPLICE_CLOSE_STREAM2 |
                                                             G_IO_STREAM_SPLICE_WAIT_FOR_BOTH),
                           G_PRIORITY_DEFAULT, c->cancel,
                           [](GObject*, GAsyncResult* result, gpointer data) {
                             g_io_stream_splice_finish(result, nullptr);
                             finish(static_cast<Connection*>(data));
                           },
                           c);
}

// Runs once the 200 is written whole; bytes of the site sent before that would be mixed into the
// proxy's answer.
void on_established_sent(GObject* out, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(out), result, nullptr, nullptr)) return finish(c);
  // Bytes read along with the head are no longer in the socket, where the splice would find them,
  // so they go to the site first.
  if (c->extra.empty()) return splice(c);
  g_output_stream_write_all_async(
      g_io_stream_get_output_stream(G_IO_STREAM(c->upstream)), c->extra.data(), c->extra.size(), G_PRIORITY_DEFAULT,
      c->cancel,
      [](GObject* up, GAsyncResult* r, gpointer d) {
        auto* conn = static_cast<Connection*>(d);
        if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(up), r, nullptr, nullptr)) return finish(conn);
        splice(conn);
      },
      c);
}

void on_upstream(GObject* client, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  GError* error = nullptr;
  c->upstream = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(client), result, &error);
  // Drops the reference made in open_tunnel; the connection that came out of it lives on without
  // the client.
  g_object_unref(client);
  if (!c->upstream) {
    // Cancelled means that the gate has gone, which is no failure of the site and leaves nobody to
    // answer.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_clear_error(&c->state->last_failure);
      // The state takes over the error, so it is not freed here.
      c->state->last_failure = error;
      return answer_and_close(c, kUnreachable);
    }
    g_clear_error(&error);
    return finish(c);
  }
  // A tunnel that opens wipes the failure before it, so last_failure() speaks of the latest
  // outcome.
  g_clear_error(&c->state->last_failure);
  g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(c->client)), kEstablished,
                                  std::strlen(kEstablished), G_PRIORITY_DEFAULT, c->cancel, on_established_sent, c);
}

// To the site: straight there where the desktop's settings say so for it, else through the
// proxy they name, which GIO asks again.
void open_tunnel(Connection* c) {
  GSocketClient* client = g_socket_client_new();
  if (c->state->route == GateState::Route::direct) g_socket_client_set_enable_proxy(client, FALSE);
  g_socket_client_connect_to_host_async(client, c->state->site.host.c_str(), static_cast<guint16>(c->state->site.port),
                                        c->cancel, on_upstream, c);
}

// The head must already hold its blank line, which on_read has checked. After "CONNECT host:443
// HTTP/1.1", the blank line and "XY", extra becomes "XY" and the head ends with the blank line.
void judge(Connection* c) {
  const std::size_t end = c->head.find("\r\n\r\n");
  c->extra = c->head.substr(end + 4);
  c->head.resize(end + 4);
  const auto tunnel = tunnel_of(c->head);
  // A plain comparison of hosts, which works because tunnel_of and the Site both give them in
  // lower case.
  if (!tunnel || tunnel->host != c->state->site.host || tunnel->port != c->state->site.port) return refuse(c);
  if (c->state->route == GateState::Route::unknown) return c->state->waiting.push_back(c);
  open_tunnel(c);
}

void on_route(GObject* resolver, GAsyncResult* result, gpointer data) {
  auto* held = static_cast<std::shared_ptr<GateState>*>(data);
  // Takes a share of the state before the heap copy made in start() is deleted; the gate may be
  // gone by now.
  const std::shared_ptr<GateState> state = *held;
  delete held;
  gchar** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, nullptr);
  // No answer (a resolver that failed, a gate gone) leaves it to GIO for each tunnel, as ever.
  const bool direct = proxies && proxies[0] && g_strcmp0(proxies[0], "direct://") == 0 && !proxies[1];
  g_strfreev(proxies);
  state->route = direct ? GateState::Route::direct : GateState::Route::through_proxy;
  // If the gate has gone, these connects end as cancelled and on_upstream frees the connections.
  for (Connection* c : std::exchange(state->waiting, {})) open_tunnel(c);
}

void read_head(Connection* c);

void on_read(GObject* in, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(in), result, nullptr);
  // Zero is the engine closing before its head was complete, negative an error or a cancelled
  // gate; there is nobody to answer.
  if (n <= 0) return finish(c);
  c->head.append(c->buffer, static_cast<std::size_t>(n));
  // Searches the whole head, as the blank line may be split between two reads.
  if (c->head.find("\r\n\r\n") != std::string::npos) return judge(c);
  // Checked after each read of at most 4096 bytes, so the head never holds more than 8192 + 4096 =
  // 12288.
  if (c->head.size() > kMaxHead) return refuse(c);
  read_head(c);
}

void read_head(Connection* c) {
  g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(c->client)), c->buffer, sizeof c->buffer,
                            G_PRIORITY_DEFAULT, c->cancel, on_read, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* gate = static_cast<SiteGate::Impl*>(data);
  auto* c = new Connection;
  c->state = gate->state;
  // The signal only lends the connection; without this reference it would close when the handler
  // returns.
  c->client = G_SOCKET_CONNECTION(g_object_ref(connection));
  c->cancel = G_CANCELLABLE(g_object_ref(gate->cancel));
  read_head(c);
  return TRUE;
}

}  // namespace

// Strict on purpose of matching: whatever is not exactly method, target and version gives nothing,
// and judge() refuses it.
std::optional<Tunnel> tunnel_of(const std::string& head) {
  const std::size_t line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  if (line.rfind("CONNECT ", 0) != 0) return std::nullopt;
  const std::size_t start = 8, space = line.find(' ', start);
  if (space == std::string::npos) return std::nullopt;
  // Keeps the space and all that follows, so a further word on the line fails the comparison.
  const std::string version = line.substr(space);
  if (version != " HTTP/1.1" && version != " HTTP/1.0") return std::nullopt;
  const std::string target = line.substr(start, space - start);
  std::string host;
  std::string port;
  if (!target.empty() && target[0] == '[') {
    // For "[::1]:443" the bracket closes at 4, the host is the 3 characters from 1, "::1", and the
    // port starts at 6.
    const std::size_t close = target.find(']');
    if (close == std::string::npos || target.compare(close + 1, 1, ":") != 0) return std::nullopt;
    host = target.substr(1, close - 1);
    port = target.substr(close + 2);
  } else {
    const std::size_t colon = target.rfind(':');
    // Exactly one colon: an IPv6 address without brackets is turned away, as its port could not be
    // told apart.
    if (colon == std::string::npos || target.find(':') != colon) return std::nullopt;
    host = target.substr(0, colon);
    port = target.substr(colon + 1);
  }
  // Five digits at most keep std::stoi from throwing: the largest is 99999, which the range check
  // below then rejects.
  if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int number = std::stoi(port);
  if (number < 1 || number > 65535) return std::nullopt;
  gchar* lower = g_ascii_strdown(host.c_str(), -1);
  Tunnel t{lower, number};
  g_free(lower);
  return t;
}

SiteGate::SiteGate(Site site) : m(std::make_unique<Impl>()) { m->state->site = std::move(site); }

SiteGate::~SiteGate() {
  // Cancels first, so that reads, connects and splices under way end through their callbacks,
  // which use the shared state and their own references, not this object.
  g_cancellable_cancel(m->cancel);
  if (m->service) {
    g_socket_service_stop(m->service);
    g_socket_listener_close(G_SOCKET_LISTENER(m->service));
    g_object_unref(m->service);
  }
  g_object_unref(m->cancel);
}

bool SiteGate::start(std::string& error) {
  // A second call keeps the port already given out.
  if (m->service) return true;
  GSocketService* service = g_socket_service_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the kernel choose; the address in `bound` tells which it took.
  GSocketAddress* where = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  GSocketAddress* bound = nullptr;
  GError* e = nullptr;
  const bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), where, G_SOCKET_TYPE_STREAM,
                                                G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &e);
  g_object_unref(where);
  if (!ok) {
    error = e->message;
    g_clear_error(&e);
    // m->service is still null, so start() may be called again.
    g_object_unref(service);
    return false;
  }
  m->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), m.get());
  g_socket_service_start(service);
  m->service = service;
  const std::string site = "https://" + (m->state->site.host.find(':') != std::string::npos ? "[" + m->state->site.host + "]"
                                                                                             : m->state->site.host) +
                           ":" + std::to_string(m->state->site.port) + "/";
  g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), site.c_str(), m->cancel, on_route,
                                new std::shared_ptr<GateState>(m->state));
  return true;
}

std::string SiteGate::address() const { return m->port ? "http://127.0.0.1:" + std::to_string(m->port) : ""; }

// Lent, not given: the next tunnel that opens or fails frees it.
const GError* SiteGate::last_failure() const { return m->state->last_failure; }

// Counts the 403 answers alone; a site that cannot be reached is not among them.
int SiteGate::refused() const { return m->state->refused; }

}  // namespace toolkit::browser
