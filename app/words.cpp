// The pane's refusals in the game's words.
#include "app/words.h"

namespace timbok {
namespace {

// What the toolkit reports becomes Russian text here in two independent ways. A refusal goes
// through refusal_words, which puts the address and the clause chosen by reason into one sentence.
// The pane's messages are instead a fixed list, handed out whole by pane_words and told apart by
// position alone.
std::string reason(const toolkit::Refusal& r) {
  using Why = toolkit::Refusal::Why;
  const std::string not_loading = "веб-движок не загружается: ";
  switch (r.why) {
    case Why::engine_missing: return "веб-движок не установлен (нет " + r.detail + ")";
    case Why::engine_unreadable: return not_loading + "файл модуля не читается";
    case Why::engine_cut_short: return not_loading + "файл модуля обрезан";
    case Why::engine_not_a_library: return not_loading + "файл модуля не библиотека";
    case Why::engine_other_machine: return not_loading + "модуль не для этой машины";
    case Why::engine_not_loaded: return not_loading + r.detail;
    case Why::engine_other_version: return "модуль веб-движка другой версии: " + r.detail;
    case Why::site_not_secure: return "адрес сайта не защищённый (нужен https://)";
    case Why::off_site: return "адрес не принадлежит сайту";
    // There is no default label, so a compiler's switch warning can point out a new Why value that
    // has no words yet. Until then it gets the fallback below, as none does.
    case Why::none: break;
  }
  return "причина неизвестна";
}

}  // namespace

const std::vector<std::string>& pane_words() {
  // Inserting, dropping or swapping an entry gives wrong words to the positions it moves. The list
  // is built on the first call and lives until the program ends, so the returned reference stays
  // valid. {allowed} and {needed} are plain text at this point.
  static const std::vector<std::string> words = {
      "нет связи с сетью",
      "такой адрес в сети не найден",
      "сервер не принимает соединение",
      "сервер слишком долго не отвечает",
      "сертификат сайта не прошёл проверку, соединение не защищено",
      "сервер ответил без шифрования, защищённого соединения нет",
      "не удалось установить защищённое соединение с сервером",
      "ошибка сети",
      "защищённая среда веб-движка не запускается на этом компьютере",
      "веб-движок аварийно завершился",
      "веб-движку не хватило памяти",
      "веб-движок остановлен",
      "ru",
      "Страница не открылась",
      "Адрес",
      "Причина",
      "Сайт не может открыться здесь",
      "Открыть в браузере",
      "Сайт сообщает: ",
      "OK",
      "Отмена",
      "разрешено открыть только {allowed} файлов (ulimit -n), нужно не меньше {needed}",
  };
  return words;
}

std::string refusal_words(const std::string& address, const toolkit::Refusal& why) {
  // The clauses from reason carry no full stop because it is added here: engine_missing with
  // detail X ends in «веб-движок не установлен (нет X).»
  return "Не удалось открыть " + address + ": " + reason(why) + ".";
}

}  // namespace timbok
