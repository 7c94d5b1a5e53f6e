// Base64 of RFC 4648 (standard alphabet, "=" padding) and its URL-safe form. The HTTP requests
// send URL-safe payloads and read standard answers; the audio tag reader decodes cover pictures.
// Decoding is lenient: it stops at the first character that cannot belong to the text.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

QByteArray Base64Encode(const uint8_t *bytes, size_t count);
QByteArray Base64Decode(const char *text, size_t length);
QByteArray Base64Decode(const QByteArray &text);
// Encodes every byte of the string, zero bytes included.
QByteArray Base64EncodeAnsi(const QByteArray &bytes);
// Decodes the text up to its first zero byte.
QByteArray Base64DecodeAnsi(const QByteArray &text);
// '+' to '-', '/' to '_', padding removed. There is no way back: decoding stops at '-' or '_'.
QByteArray Base64ToUrlSafe(const QByteArray &text);
