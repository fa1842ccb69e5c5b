// The pane's refusals in the game's words.
#include "app/words.h"

#include <cerrno>
#include <cstring>

namespace timbok {
namespace {

// Puts refusals, pane word kinds and errno values into Russian text for the player. refusal_words
// builds a full sentence around the phrase that reason() picks, while the two record functions set
// a phrase handed to them after the file's path. Nothing here prints or keeps an error: the
// callers get text back, and the one lasting object is the pane's table of words.
std::string reason(const toolkit::Refusal& r) {
  using Why = toolkit::Refusal::Why;
  const std::string not_loading = "веб-движок не загружается: ";
  switch (r.why) {
    case Why::engine_missing: return "веб-движок не установлен (нет " + r.detail + ")";
    case Why::engine_unreadable: return not_loading + "файл модуля не читается";
    case Why::engine_not_a_file: return not_loading + r.detail + " не обычный файл";
    case Why::engine_cut_short: return not_loading + "файл модуля обрезан";
    case Why::engine_not_a_library: return not_loading + "файл модуля не библиотека";
    case Why::engine_other_machine: return not_loading + "модуль не для этой машины";
    case Why::engine_damaged: return not_loading + "файл модуля повреждён или подменён";
    case Why::engine_not_loaded: return not_loading + r.detail;
    case Why::engine_other_version: return "модуль веб-движка другой версии: " + r.detail;
    case Why::site_not_secure: return "адрес сайта не защищённый (нужен https://)";
    case Why::off_site: return "адрес не принадлежит сайту";
    // `none` leaves the switch for the fallback below. With no default label, a compiler can warn
    // when a new enumerator has no phrase.
    case Why::none: break;
  }
  return "причина неизвестна";
}

}  // namespace

// The table is built on the first call and the same object is returned ever after. The lambda
// captures nothing and returns string literals, which live for the whole run, so its pointers
// never dangle.
const toolkit::browser::PaneWords& pane_words() {
  static const toolkit::browser::PaneWords words = toolkit::browser::pane_words_from([](TimbokWebviewWord word) -> const char* {
    switch (word) {
      case TIMBOK_WORD_OFFLINE: return "нет связи с сетью";
      case TIMBOK_WORD_UNKNOWN_HOST: return "такой адрес в сети не найден";
      case TIMBOK_WORD_REFUSED: return "сервер не принимает соединение";
      case TIMBOK_WORD_TIMED_OUT: return "сервер слишком долго не отвечает";
      case TIMBOK_WORD_CERTIFICATE: return "сертификат сайта не прошёл проверку, соединение не защищено";
      case TIMBOK_WORD_NOT_SECURE: return "сервер ответил без шифрования, защищённого соединения нет";
      case TIMBOK_WORD_SECURE_CONNECTION: return "не удалось установить защищённое соединение с сервером";
      case TIMBOK_WORD_NETWORK: return "ошибка сети";
      case TIMBOK_WORD_NO_SANDBOX: return "защищённая среда веб-движка не запускается на этом компьютере";
      case TIMBOK_WORD_CRASHED: return "веб-движок аварийно завершился";
      case TIMBOK_WORD_OUT_OF_MEMORY: return "веб-движку не хватило памяти";
      case TIMBOK_WORD_STOPPED: return "веб-движок остановлен";
      case TIMBOK_WORD_LANGUAGE: return "ru";
      case TIMBOK_WORD_PAGE_NOT_OPENED: return "Страница не открылась";
      case TIMBOK_WORD_ADDRESS: return "Адрес";
      case TIMBOK_WORD_REASON: return "Причина";
      case TIMBOK_WORD_ENGINE_FAILURE: return "Сайт не может открыться здесь";
      case TIMBOK_WORD_OPEN_IN_BROWSER: return "Открыть в браузере";
      case TIMBOK_WORD_PAGE_SAYS: return "Сайт сообщает: ";
      case TIMBOK_WORD_OK: return "OK";
      case TIMBOK_WORD_CANCEL: return "Отмена";
      // The names in braces are handed on literally; nothing is filled in here, so a rewording has
      // to keep them as they are.
      case TIMBOK_WORD_FEW_FILES: return "разрешено открыть только {allowed} файлов (ulimit -n), нужно не меньше {needed}";
      case TIMBOK_WORD_RUNTIME_FULL: return "в папке сеанса {folder} не осталось места, веб-движку негде запуститься";
      // Listed only so that the switch names it without a default; it ends in the empty string
      // below.
      case TIMBOK_WORD_COUNT: break;
    }
    return "";
  });
  return words;
}

std::string errno_words(int error) {
  switch (error) {
    case ENOSPC: return "на диске нет места";
    case EDQUOT: return "исчерпана квота на диске";
    case EACCES:
    case EPERM: return "нет прав на запись";
    case ENOENT: return "нет такой папки";
    case ENOTDIR: return "часть пути не папка";
    case EROFS: return "диск только для чтения";
    case EISDIR: return "это папка";
    case ENXIO: return "у канала нет читателя";
    case EFBIG: return "файл слишком велик";
    case EIO: return "ошибка ввода-вывода";
    // strerror may reuse its buffer on a later call, so the text is copied into the returned
    // string at once. Its language follows the locale.
    default: return std::strerror(error);
  }
}

std::string record_open_words(const std::string& path, const std::string& why) {
  return "не могу записывать игру в «" + path + "»: " + why;
}

std::string record_write_words(const std::string& path, const std::string& why) {
  return "не могу дописать игру в «" + path + "»: " + why + "; игра идёт дальше без записи";
}

// The closing full stop is added here, so the phrases in reason() carry none. For engine_missing
// with detail "x.so" the sentence ends "веб-движок не установлен (нет x.so).".
std::string refusal_words(const std::string& address, const toolkit::Refusal& why) {
  return "Не удалось открыть " + address + ": " + reason(why) + ".";
}

}  // namespace timbok
