#!/usr/bin/env python3
"""Fills a lumeno-server database with benchmark users and tasks.

Usage: seed.py DB USERS TASKS_PER_USER

The schema must exist (start lumeno-server on the folder once). The first
user, "bench", must already be registered through the service so that it has
a real password hash; the other users get a placeholder hash and never sign
in. Every user gets TASKS_PER_USER tasks, at least 100 of them open, so that
a getTasks page of 100 rows is always full.
"""
import datetime
import json
import random
import sqlite3
import sys

db_path, users, per_user = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
db = sqlite3.connect(db_path)
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA synchronous=OFF")
(bench_id,) = db.execute("SELECT id FROM users WHERE nickname = 'bench'").fetchone()

user_ids = [bench_id]
for n in range(1, users):
    cur = db.execute(
        "INSERT INTO users (nickname, password_hash, created_at) VALUES (?, ?, ?)",
        (f"user{n:05d}", "$argon2id$v=19$m=65536,t=2,p=1$placeholder$placeholder", "2026-01-01 08:00:00"),
    )
    user_ids.append(cur.lastrowid)

priorities = ["急", "高", "中", "低", ""]
tags = ["工作,周报", "生活", "学习,阅读,英语", "", "健康"]
memo = "这是一条用于基准测试的任务备注，记录了一些细节：会议纪要、待确认的事项以及下一步的计划安排。" * 1

today = datetime.datetime.now().replace(hour=9, minute=0, second=0, microsecond=0)


def stamp(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S")


MEMBERS = ["name", "status", "priority", "endTime", "optime", "memo", "tags", "types", "delay",
           "isRepeat", "repeatType", "createdAt", "updatedAt", "finishedAt"]


def listed(values):
    # What the service keeps with each row for its lists: the record's JSON
    # members after the id, as it writes them.
    text = json.dumps(dict(zip(MEMBERS, values)), ensure_ascii=False, separators=(",", ":"))
    return "," + text[1:]


def rows():
    # Times spread over the last four months, so that the three-month
    # figures and summaries have real work to do.
    for uid in user_ids:
        for i in range(per_user):
            status = "1" if i < 100 else random.choice(["1", "7", "7", "8", "11"])
            created = today - datetime.timedelta(days=(i * 7) % 120, minutes=i % 60)
            when = stamp(created + datetime.timedelta(days=3))
            values = (f"基准任务 {uid}-{i} 整理季度资料", status, random.choice(priorities),
                      when, when, memo, random.choice(tags), "公司", "", "0", "",
                      stamp(created), stamp(created),
                      stamp(created + datetime.timedelta(days=1)) if status == "7" else None)
            yield (uid, *values, listed(values))

db.executemany(
    "INSERT INTO tasks (user_id, name, status, priority, end_time, optime, memo, tags, types, delay, "
    "is_repeat, repeat_type, created_at, updated_at, finished_at, listed) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    rows(),
)
db.commit()
db.execute("ANALYZE")
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
