-- ZEL 演示用的区域销售数据库 (UTF-8). Built by scripts/setup-home.sh with sqlite3.
CREATE TABLE regions(id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL);
INSERT INTO regions VALUES (1, 'north', '华北'), (2, 'east', '华东'), (3, 'south', '华南'), (4, 'west', '西部');
CREATE TABLE products(id INTEGER PRIMARY KEY, name TEXT NOT NULL, price INTEGER NOT NULL);
INSERT INTO products VALUES (1, '电视机', 2300), (2, '冰箱', 1800), (3, '洗衣机', 1200);
CREATE TABLE sales(year INTEGER NOT NULL, month INTEGER NOT NULL, region TEXT NOT NULL,
                   product INTEGER NOT NULL, qty INTEGER NOT NULL, amount INTEGER NOT NULL);
INSERT INTO sales(year, month, region, product, qty, amount)
WITH RECURSIVE
  y(v) AS (SELECT 2001 UNION ALL SELECT v + 1 FROM y WHERE v < 2002),
  m(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM m WHERE v < 12),
  rows(year, month, region, product, price, qty) AS (
    SELECT y.v, m.v, r.code, p.id, p.price,
           10 + (y.v * 7 + m.v * 13 + r.id * 17 + p.id * 29) % 40
    FROM y, m, regions r, products p)
SELECT year, month, region, product, qty, qty * price FROM rows
ORDER BY year, month, region, product;
