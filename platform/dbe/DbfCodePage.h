// The character sets a table's texts are stored in, named by the language driver byte
// (byte 29) of its header. A table without a mark (0x00, as the office suite writes
// whatever set it used) holds UTF-8 where a text reads as UTF-8 with multi-byte
// sequences, Windows-1252 otherwise; the program writes Windows-1252 and marks it 0x57.
#pragma once

#include <QByteArray>
#include <QString>

namespace DbfCodePage {

constexpr unsigned char kWindows1252Mark = 0x57;
// An unmarked table whose texts are UTF-8 is written in UTF-8, so it stays one set.
constexpr int kUtf8 = 65001;

// The code page a language driver byte names: 437, 850, 852, 866, 1250, 1251 or 1252;
// 0 for no mark or one this program does not know.
int ForDriver(unsigned char driver);

// The text of `n` bytes in code page `page` (0: unmarked). False when a byte is no
// character of the page: `bad` then holds its position and `out` is undefined.
bool Decode(int page, const char* bytes, int n, QString& out, int* bad = nullptr);
// The same where nothing may stop a read: a byte the page leaves undefined reads as
// the C1 control of its number.
QString DecodeLenient(int page, const char* bytes, int n);
// True for well-formed UTF-8 with at least one multi-byte sequence.
bool IsMultiByteUtf8(const char* bytes, int n);
// In a text of an unmarked table: the position of a character that Windows-1252 keeps
// at a byte 0x80..0x9F (punctuation, and a few letters of other languages) standing
// between two letters, where a DOS code page has its accented letters ("B„ckerei" is
// "Bäckerei" in code page 437); -1 when there is none. The single quotes are left out:
// "O’Neill" is an apostrophe between letters.
int DosLetterAt(const QString& text);
// The bytes of a text in code page `page` (0: Windows-1252; kUtf8: UTF-8). False when a character
// cannot be held there: `bad` then holds its position, and '?' stands in its place.
bool Encode(int page, const QString& text, QByteArray& out, int* bad = nullptr);

}  // namespace DbfCodePage
