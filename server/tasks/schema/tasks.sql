-- The task table of param/tasks.lst (an SQLite database reached by the
-- home's own connect text). The server never alters it; SetupTaskDataSource
-- creates it from this text only when the database file is missing or empty.
-- Widths: at least those of the booking request (groups 500, values 400,
-- execution time 15, description 99) and of the result location (49).
CREATE TABLE tasks (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "user" VARCHAR(15) NOT NULL DEFAULT '',
  "groups" VARCHAR(500) NOT NULL DEFAULT '',
  "varval" VARCHAR(400) NOT NULL DEFAULT '',
  "bespeaktime" VARCHAR(14) NOT NULL DEFAULT '',
  "exectime" VARCHAR(15) NOT NULL DEFAULT '',
  "taskdescription" VARCHAR(99) NOT NULL DEFAULT '',
  "execfd" INTEGER NOT NULL DEFAULT 0,
  "getfd" INTEGER NOT NULL DEFAULT 0,
  "path" VARCHAR(50) NOT NULL DEFAULT '',
  "log" VARCHAR(50) NOT NULL DEFAULT ''
);
