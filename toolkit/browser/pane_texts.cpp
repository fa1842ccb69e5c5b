// The pane's Russian texts: why a page or the engine failed, and the page shown instead.
#include "toolkit/browser/pane_texts.h"

#include <glib.h>

namespace toolkit::browser {
namespace {

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string reason_text(LoadFailure why) {
  switch (why) {
    case LoadFailure::offline: return "нет связи с сетью";
    case LoadFailure::unknown_host: return "такой адрес в сети не найден";
    case LoadFailure::refused: return "сервер не принимает соединение";
    case LoadFailure::timed_out: return "сервер слишком долго не отвечает";
    case LoadFailure::certificate: return "сертификат сайта не прошёл проверку, соединение не защищено";
    case LoadFailure::not_secure: return "сервер ответил без шифрования, защищённого соединения нет";
    case LoadFailure::secure_connection: return "не удалось установить защищённое соединение с сервером";
    case LoadFailure::other: break;
  }
  return "ошибка сети";
}

std::string reason_text(EngineFailure why) {
  switch (why) {
    case EngineFailure::no_sandbox: return "защищённая среда веб-движка не запускается на этом компьютере";
    case EngineFailure::crashed: return "веб-движок аварийно завершился";
    case EngineFailure::out_of_memory: return "веб-движку не хватило памяти";
    case EngineFailure::stopped: break;
  }
  return "веб-движок остановлен";
}

std::string failure_page_html(const std::string& address, LoadFailure why) {
  std::string html =
      "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Страница не открылась: " +
      escape(reason_text(why)) + "</title>"
      "<style>body{margin:40px;font:16px sans-serif;color:#202020;background:#fff}"
      "h1{font-size:22px;color:#c00000}</style></head><body>"
      "<h1>Страница не открылась</h1><p>Адрес: <b>" +
      escape(address) + "</b></p><p>Причина: " + escape(reason_text(why)) + ".</p>";
  return html + "</body></html>";
}

std::string engine_failure_text(const std::string& address, EngineFailure why, const std::string& detail) {
  std::string text = "Адрес: " + address + "\nПричина: " + reason_text(why) + ".";
  if (!detail.empty()) text += "\n(" + detail + ")";
  return text;
}

std::string cut_text(const std::string& text, std::size_t limit) {
  const char* start = text.c_str();
  const char* end = start + text.size();
  const char* at = start;
  for (std::size_t n = 0; n < limit && at < end; ++n) {
    const char* next = g_utf8_find_next_char(at, end);
    at = next ? next : end;
  }
  if (at >= end) return text;
  return std::string(start, at) + "…";
}

}  // namespace toolkit::browser
