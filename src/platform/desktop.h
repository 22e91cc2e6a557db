#pragma once
// Handing things to the desktop the program runs on. Main thread.

// Hands a web address to the desktop's opener (xdg-open) as one argument;
// no shell ever sees it. Only http:// and https:// addresses are opened, so
// that a setting cannot pass an option or a local file to the opener. Does
// not wait for the opener.
void desktop_open_page(const char* url);
