-- 90 % getTasks of varied pages, 10 % updateTasks of one of the user's
-- tasks (LUMENO_TASK_ID), so that reads run while writes commit.
math.randomseed(os.time())
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = os.getenv("LUMENO_TOKEN")
local task = os.getenv("LUMENO_TASK_ID")
request = function()
  if math.random(10) == 1 then
    local body = string.format('{"id":%s,"memo":"mix %d"}', task, math.random(1000000))
    return wrk.format("POST", "/web/updateTasks", nil, body)
  end
  local body = string.format('{"status":"1","pageNum":1,"pageSize":%d}', math.random(100, 1000))
  return wrk.format("POST", "/web/getTasks", nil, body)
end
dofile(os.getenv("BENCH_DIR") .. "/report.lua")
