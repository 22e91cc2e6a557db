#pragma once
// The ping thread: sends "HELLO" to every listed server and times the
// "HI" that comes back, repeats to servers that stay silent and gives them
// up, and asks the local network for servers with "HELLOLAN" (to the
// configured lan_address, 127.0.0.1 unless the player sets another; a
// broadcast address asks every machine of that network) and turns their
// JSON answers into rows.
//
// Threads: ping_add, ping_start, ping_stop, ping_init and ping_deinit run
// on the main thread; the worker calls the callbacks while it holds
// ping_lock. The main thread must not hold serverlist_lock when calling
// anything here.

#include <cstdint>

struct server_entry;

// Ports LAN servers listen for "HELLOLAN" on.
#define PING_LAN_PORT_FIRST 32880
#define PING_LAN_PORT_LAST 32889
// Seconds between repeats of an unanswered "HELLO", and how many repeats
// are sent before a server is given up.
#define PING_REPEAT_AFTER 2.0
#define PING_REPEATS 3
// Seconds the thread listens for LAN answers after asking.
#define PING_LAN_WINDOW 3.0
// Datagrams longer than this are not answers.
#define PING_DATAGRAM_MAX 512
// Datagrams read from each socket in one pass of the thread; the rest wait
// for the next pass (a millisecond later).
#define PING_PASS_DATAGRAMS 64

typedef void (*ping_result_callback)(const struct server_entry* entry, float seconds, const char* identifier);
typedef void (*ping_done_callback)(void);

// Creates the two sockets. Once, at start-up (after network_init).
void ping_init(void);
// Stops the thread and closes the sockets.
void ping_deinit(void);
// Queues a server (numeric IPv4 host; names are not resolved here, since
// that would block the frame) and sends its first "HELLO". False when the
// host is not an address or the sockets are missing.
bool ping_add(const char* host, int port, const char* identifier);
// Starts the thread unless it is running: it asks the LAN, then runs until
// every queued server has answered or been given up and the LAN window
// has passed, then calls done.
void ping_start(ping_done_callback done, ping_result_callback result);
// Empties the queue and ends the thread: it sees the request within its
// current pass (at most PING_PASS_DATAGRAMS datagrams per socket) and is
// joined here.
void ping_stop(void);
// One LAN answer (`length` bytes, from host:port, `elapsed` seconds after
// the ask) as the row it describes; false (logged) when it is too long or
// not a server description. Any thread (the ping thread calls it).
bool ping_lan_entry(const char* data, int length, uint32_t host, uint16_t port, double elapsed,
                    struct server_entry* entry);
// The thread is working (tests).
bool ping_running(void);
