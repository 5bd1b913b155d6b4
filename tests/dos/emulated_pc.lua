-- SPDX-License-Identifier: MIT
-- MAME's autoboot script for emulated_pc.py: writes the job into the
-- emulated PC's memory, tells the stand-in ROM (stand_in.asm) to start,
-- and once the ROM reports its log complete, writes the log out and ends
-- MAME.  The two files' paths come in EMULATED_PC_JOB and EMULATED_PC_LOG.

local space = manager.machine.devices[":maincpu"].spaces["program"]
local function word(text)
  return (string.unpack("<I2", text))
end

-- The ROM's header, at its start (F000:E000): the job's segment, the
-- log's, and the state's offset in segment 0.
local rom = 0xFE000
local job_at = space:read_u16(rom) * 16
local log_at = space:read_u16(rom + 2) * 16
local state = space:read_u16(rom + 4)

local file = assert(io.open(assert(os.getenv("EMULATED_PC_JOB")), "rb"))
local job = file:read("a")
file:close()
for i = 1, #job do
  space:write_u8(job_at + i - 1, job:byte(i))
end
space:write_u16(state, word("GO"))

local written = false
local function write_log()
  if written then
    return
  end
  written = true
  local log_end = space:read_u16(state + 6) * 16 + space:read_u16(state + 4)
  local bytes = {}
  for address = log_at, log_end - 1 do
    bytes[#bytes + 1] = string.char(space:read_u8(address))
  end
  local out = assert(io.open(assert(os.getenv("EMULATED_PC_LOG")), "wb"))
  out:write(table.concat(bytes))
  out:close()
end

-- Debian's MAME 0.251, built against the system's Lua 5.3, crashes in its
-- own teardown (in lua_rotate) in about a third of the runs that loaded a
-- script; with the log written, the script ends the process itself.
emu.register_periodic(function()
  if space:read_u16(state + 2) == word("OK") then
    write_log()
    os.exit(0)
  end
end)
-- A run that never finishes ends at -seconds_to_run; the log up to there
-- shows how far it came.
emu.register_stop(write_log)
