// The ipc:// scheme: page → native requests. Only our own views on app://localhost may call, and
// only with the Origin app://localhost; anything else is refused before any command runs.
#include <libsoup/soup.h>

#include <string>

#include "shell/gtk.shell.h"
#include "shell/ipc.h"
#include "shell/gdbus.toast.h"
#include "shell/navigation.h"

namespace mivo::shell {
namespace {

constexpr const char* kOrigin = "app://localhost";
constexpr gsize kMaxBody = 256u * 1024 * 1024;  // attachments travel here; anything larger is refused

struct Pending {
  WebKitURISchemeRequest* request;
  Answer answer;
};

gboolean finish_on_main(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  auto* owned = new std::string(std::move(p->answer.body));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer s) { delete static_cast<std::string*>(s); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, p->answer.status, p->answer.status == 200 ? "OK" : "Rejected");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_type(headers, p->answer.content_type.c_str(), nullptr);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "content-type, x-id, x-key, x-name");
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST, OPTIONS");
  webkit_uri_scheme_response_set_content_type(response, p->answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(p->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
  g_object_unref(p->request);
  delete p;
  return G_SOURCE_REMOVE;
}

ResponderPtr responder_for(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return std::make_shared<Responder>([request](Answer answer) {
    // Answers may come from worker threads; WebKit is only touched on the main loop.
    auto* pending = new Pending{request, std::move(answer)};
    run_on_main_loop([pending] { finish_on_main(pending); });
  });
}

// A body on its way in. It is read in pieces by GIO's asynchronous reads, so a large one (an export
// of hundreds of megabytes) never holds the main loop; a read error is reported, never mistaken for
// the end of a shorter body.
struct BodyRead {
  GtkShell* shell;
  ResponderPtr responder;
  Request req;
  GInputStream* stream;
  std::string body;
};

constexpr gsize kReadChunk = 4u * 1024 * 1024;

void route_with_body(BodyRead* read) {
  Request& req = read->req;
  const std::string* type = req.header("content-type");
  // Raw bytes, or raw text (a stored document, sent as the string it is).
  req.raw = type && (type->starts_with("application/octet-stream") || type->starts_with("text/plain"));
  if (req.raw) {
    req.bytes = std::move(read->body);
  } else {
    std::string error;
    auto json = parse_json_body(read->body, &error);
    if (!json) {
      read->responder->reject(error);
      return;
    }
    req.json = std::move(*json);
  }
  read->shell->route(req, read->responder);
}

void end_read(BodyRead* read) {
  if (read->stream) g_object_unref(read->stream);
  delete read;
}

void on_body_piece(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  GError* error = nullptr;
  GBytes* piece = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!piece) {
    read->responder->reject(std::string("读请求体失败: ") + (error ? error->message : "未知错误"));
    g_clear_error(&error);
    end_read(read);
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(piece, &size));
  if (size == 0) {
    g_bytes_unref(piece);
    route_with_body(read);
    end_read(read);
    return;
  }
  read->body.append(bytes, size);
  g_bytes_unref(piece);
  if (read->body.size() > kMaxBody) {
    read->responder->reject("请求体太大了");
    end_read(read);
    return;
  }
  g_input_stream_read_bytes_async(read->stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, on_body_piece, read);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto responder = responder_for(request);

  // Who is calling: one of our views, currently on our origin, saying so in its Origin header.
  WebWindow* caller = shell->window_of(webkit_uri_scheme_request_get_web_view(request));
  const char* page = caller ? webkit_web_view_get_uri(caller->view()) : nullptr;
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  if (!accept_ipc_caller(caller != nullptr, page, origin)) {
    responder->reject("拒绝: 请求不是来自本应用的页面");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "OPTIONS") {
    responder->null();  // a preflight only needs the CORS headers
    return;
  }

  Request req;
  req.window = caller->label();
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* name = g_uri_unescape_string(path && *path == '/' ? path + 1 : (path ? path : ""), nullptr);
  req.command = name ? name : "";
  g_free(name);
  if (in) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, in);
    const char *key, *value;
    while (soup_message_headers_iter_next(&it, &key, &value)) {
      gchar* lower = g_ascii_strdown(key, -1);
      req.headers[lower] = value;
      g_free(lower);
    }
  }
  auto* read = new BodyRead{shell, responder, std::move(req), webkit_uri_scheme_request_get_http_body(request), {}};
  if (!read->stream) {
    route_with_body(read);
    end_read(read);
    return;
  }
  g_input_stream_read_bytes_async(read->stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, on_body_piece, read);
}

}  // namespace

void register_ipc_scheme(WebKitWebContext* web, GtkShell* shell) {
  webkit_web_context_register_uri_scheme(web, "ipc", on_ipc_request, shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
}

}  // namespace mivo::shell
