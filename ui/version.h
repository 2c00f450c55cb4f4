// The program's version, in the file's version resource and in the release's file names
// (scripts/build release reads KESTREL_VERSION_TEXT from here). The about box says the same
// in its own words; a test keeps the two in step.
#pragma once

#define KESTREL_VERSION_NUMBERS 2, 0, 0, 2
#define KESTREL_VERSION_TEXT "2.0.0.2"
