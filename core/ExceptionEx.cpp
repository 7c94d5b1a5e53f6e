/*
 * Builds the program's exception record. One constructor copies the file, line, method,
 * description, level, dump, code and extra fields. A factory does the same for a std::exception
 * and takes its message as the description.
 */
#include "core/ExceptionEx.h"

ExceptionEx::ExceptionEx(const QString &file, int32_t line, const QString &method,
                         const QString &description, uint32_t level, const QString &dump,
                         int32_t code, int32_t extra)
    : Description(description), File(file), Line(line), Method(method), Code(code), Level(level),
      Dump(dump), Extra(extra) {}

ExceptionEx ExceptionEx::FromException(const QString &file, int32_t line, const QString &method,
                                       const std::exception &e, uint32_t level, const QString &dump,
                                       int32_t code, int32_t extra) {
    // what() gives a narrow C string; it is decoded with the local 8-bit codec, so a message in
    // the system encoding keeps its non-ASCII characters.
    return ExceptionEx(file, line, method, QString::fromLocal8Bit(e.what()), level, dump, code,
                       extra);
}
