#pragma once
// The Player's commands. The codes are the recorder's own: they travel as plain ints through the
// listener's reports (commandBegin, commandEnd, playState) and the view state, so every side compares
// them with the same numbers; callers name them through this enum.

namespace Vorel {

enum class PlayCommand : int {
    play = 1,                   // forward, no sound
    playWithSound = 2,          // forward with the single channel's sound
    playBackward = -1,          // backward (also -2)
    playBackwardWithSound = -2, //
    keyPlay = 3,                // key frames forwards at intervals 1..3 (3..5)
    keyPlay2 = 4,
    keyPlay3 = 5,
    keyBackward = -3, // key frames backwards at intervals 1..3 (-3..-5)
    keyBackward2 = -4,
    keyBackward3 = -5,
    first = 1000001,
    last = 1000002,
    gotoSpot = 1000003,
    stepBackward = 1000004,
    stepForward = 1000005,
    refresh = 1000006,
    reload = 1000007,
    // Not the recorder's: after a jump while not playing, every other camera's picture at the shown time.
    fillCells = 1000008,
};

// Not a command: commandBegin and commandEnd carry it around a rollback.
inline constexpr int rollbackCommandCode = 3000001;

// The code a command travels as.
constexpr int commandCode(PlayCommand command) {
    return static_cast<int>(command);
}

// A play command: any nonzero code below 1,000,000 as a signed number, the negative ones included.
constexpr bool isPlayCommand(int command) {
    return command != 0 && command < 1000000;
}

constexpr bool isPlayCommand(PlayCommand command) {
    return isPlayCommand(commandCode(command));
}

} // namespace Vorel
