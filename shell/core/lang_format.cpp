/*
 * Walks the format once, copying characters and putting the next argument in place of each
 * recognised conversion while its kind fits. For example, "%s of %d" with the text "a" and the
 * number 3 gives "a of 3".
 */
#include "shell/core/lang_format.h"

namespace tesk {

QString FormatLangText(const QString& format, std::initializer_list<LangArg> args) {
  QString out;
  out.reserve(format.size());
  auto next = args.begin();
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c != u'%' || i + 1 == format.size()) {
      out.append(c);
      continue;
    }
    const QChar k = format[i + 1];
    if (k == u'%') {
      out.append(u'%');
      ++i;
    } else if (k == u's' && next != args.end() && std::holds_alternative<QString>(*next)) {
      out.append(std::get<QString>(*next++));
      ++i;
    } else if ((k == u'i' || k == u'd') && next != args.end() && std::holds_alternative<int64_t>(*next)) {
      out.append(QString::number(std::get<int64_t>(*next++)));
      ++i;
    } else {
      out.append(c);
    }
  }
  return out;
}

}  // namespace tesk
