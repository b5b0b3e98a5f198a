// packet.h - packet handling: the control file's saved copies (and, as they
// arrive, the program runner, packet open and close, packet selection).
//
// Files:
//   controlfile.cpp  saveControlFile, restoreControlFile
//
// Uses msgbase/ and platform/.
#pragma once
