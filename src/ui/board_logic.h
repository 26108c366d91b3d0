#pragma once

// The board's decisions without widgets. Filled in by the board work.
namespace board {}
