#pragma once

/// Marks a declaration as part of the world library's interface.
#define KXW_API __attribute__((visibility("default")))
