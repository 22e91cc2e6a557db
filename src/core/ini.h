#pragma once
// INI reader: sections, name = value (or name: value), inline comments after
// " ;", indented continuation lines, a UTF-8 BOM on the first line.
// Keeps no state between calls, so any thread may parse; the handler runs on
// the caller's thread, and the strings it gets live only during its call.

// Called for every name/value line; returns non-zero to accept it.
typedef int (*ini_handler)(void* user, const char* section, const char* name, const char* value);

// 0 on success, the number of the first line with an error, or -1 when the
// file cannot be opened. Parsing always goes on to the end of the file.
int ini_parse(const char* path, ini_handler handler, void* user);
// The same over text in memory (the whole of it; NUL bytes end a line's text).
int ini_parse_string(const char* text, unsigned long length, ini_handler handler, void* user);
