#pragma once

/// Marks a declaration as part of the library's interface; everything else stays hidden.
#define KX_API __attribute__((visibility("default")))
