-- POST /web/insertTasks: one new task per request.
wrk.method = "POST"
wrk.body = '{"name":"基准新增任务","priority":"中","endTime":"2026-03-20 18:00:00","optime":"2026-03-20 18:00:00","memo":"wrk","tags":"bench","types":"","isRepeat":"0","repeatType":"","status":"1"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = os.getenv("LUMENO_TOKEN")
dofile(os.getenv("BENCH_DIR") .. "/report.lua")
