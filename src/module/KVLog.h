// Module-wide logging through the log server: level-gated wide printf-style messages.
// Level 4 carries the parameter dump, level 5 the running narrative.
#pragma once

#include <win32/types.h>

struct IKVLogServer;

// Highest level forwarded (0 without a server), the server, and whether KVLOG_Init has run.
extern DWORD g_nLogLevel;
extern IKVLogServer* g_pLogServer;
extern DWORD g_bLogInit;

void KVLOG_Init();
void KVLOG_UnInit();
// Safe from any thread, before KVLOG_Init and after KVLOG_UnInit (the message is then dropped).
void KVLOG_Print(DWORD level, const wchar_t* format, ...);
