#pragma once
// Playing on a map file of one's own, without a server: the map decoded
// into the block store and the local player standing in it. Main thread
// only.

// Opens a VXL file as an offline world: decodes it into the block store,
// queues every chunk and spawns the local player above the centre in first
// person. The caller makes the in-game screen current. A file that decodes
// only in part is shown as far as it goes (with a warning); one that is not
// a regular file of a map's size is refused (false, warned).
bool localmap_open(const char* path);
