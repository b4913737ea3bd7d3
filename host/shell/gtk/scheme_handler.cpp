#include "shell/gtk/scheme_handler.h"

#include <string>

#include "shell/origin.h"

namespace korvane::shell::gtk {

namespace {

// Called once WebKit has read the answer and let go of it (it keeps its own copy).
void ReleaseBody(gpointer events) { static_cast<EngineEvents*>(events)->StartOriginAnswerRead(); }

void AnswerRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto& events = *static_cast<EngineEvents*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  StartOriginResponse answer{404, "text/plain; charset=utf-8", "404 page not found\n"};
  if (uri && IsOfOrigin(kStartOrigin, uri)) {
    if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr)) {
      answer = events.AnswerStartOrigin(g_uri_get_path(parsed));
      g_uri_unref(parsed);
    }
  }
  // The tree outlives the view, so its bytes are handed over without a copy.
  GBytes* body = g_bytes_new_with_free_func(answer.body.data(), answer.body.size(), &ReleaseBody, &events);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.contentType.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void RegisterStartOriginScheme(WebKitWebContext* context, EngineEvents& events) {
  webkit_web_context_register_uri_scheme(context, std::string(kStartScheme).c_str(), &AnswerRequest, &events, nullptr);
}

}  // namespace korvane::shell::gtk
