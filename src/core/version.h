#pragma once
// The program's version, as --version prints it, PacketClientInfo reports
// it to servers and a recording's header names it. The install rules read
// it from this file.

#define CUBEWARD_VERSION_MAJOR 0
#define CUBEWARD_VERSION_MINOR 1
#define CUBEWARD_VERSION_REVISION 3
