// The program's own exception record: everything the log needs to describe a failure, in the
// order of the log call's arguments. Thrown by value, caught by reference, logged with
// TLogs::LogExceptionEx.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>

class ExceptionEx {
public:
    ExceptionEx(const QString &file, int32_t line, const QString &method,
                const QString &description, uint32_t level, const QString &dump = QString(),
                int32_t code = -1, int32_t extra = 0);
    static ExceptionEx FromException(const QString &file, int32_t line, const QString &method,
                                     const std::exception &e, uint32_t level,
                                     const QString &dump = QString(), int32_t code = -1,
                                     int32_t extra = 0);

    QString Description;
    QString File;
    int32_t Line = 0;
    QString Method;
    int32_t Code = -1;
    uint32_t Level = 0;
    QString Dump;
    int32_t Extra = 0;
};
