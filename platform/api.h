// POLYGLOW_API marks what the collision library shows its users. The library is compiled with
// hidden visibility, so that built as a shared library it exports these and nothing else.
#pragma once

#define POLYGLOW_API __attribute__((visibility("default")))
