#!/usr/bin/env python3
"""Writes the sample home's text files (param/, group/) as GBK and the demo
database's script data/demo.sql as UTF-8 (the text SQLite keeps), all with
CR LF line ends. Run it from anywhere after changing it; the output is
the same on every run. The templates are made by template/make-templates.py."""
import os, sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))

def scramble(plain, factor):
    out = ''
    for i, ch in enumerate(plain.encode('gbk')):
        c = ch - 256 if ch > 127 else ch
        q = int(c / factor)            # truncating, as C does
        r = c - q * factor
        out += ('%d-%d#' if i % 2 == 0 else '%d|%d@') % (q, r)
    return out[::-1]

def write(rel, text, encoding='gbk'):
    p = os.path.join(root, rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    data = text.replace('\r\n', '\n').replace('\n', '\r\n').encode(encoding)
    with open(p, 'wb') as f:
        f.write(data)

CONNECT = 'ODBC;DSN=zel_demo;UID=;PWD='

groups = [
    dict(name='销售', link='上半年;下半年;', word='销售.docx', web='销售.htm', items=[
        dict(name='上半年', desc='上半年销售金额', valcount=1,
             sql='select sum(amount)~from sales~where year=:year and month<=6;'),
        dict(name='下半年', desc='下半年销售金额', valcount=1,
             sql='select sum(amount)~from sales~where year=:year and month>6;'),
        dict(name='总额', desc='全年销售金额与数量', valcount=2,
             sql='// 金额与数量~select sum(amount), sum(qty) from sales where year=:year;'),
    ], exp=['//销售汇总的公式',
            '[exp]:全年=上半年.1+下半年.1',
            '[exp]:平均单价=总额.1/总额.2']),
    dict(name='地区', link='', ppt='地区.pptx', items=[
        dict(name='地区', desc='按地区汇总', valcount=2, type=1, index=1, rows=4,
             rowval='north,east,south,west,',
             sql='select region, sum(amount)~from sales~where year=:year~group by region;'),
        dict(name='指定地区', desc='指定地区的笔数与金额', valcount=2,
             sql='select count(*), sum(amount) from sales where year=:year and region=:region;'),
    ], exp=['//地区的公式: 地区(1)..地区(4) 依次为 north, east, south, west',
            '[exp]:南北合计=地区(1).2+地区(3).2',
            '[exp]:东西合计=地区(2).2+地区(4).2',
            '[exp]:指定地区笔均=指定地区.2/指定地区.1']),
    dict(name='月度', link='', workbook='月度.xlsx', sheet='月度销售', items=[
        dict(name='月度', desc='逐月销售金额', valcount=2,
             sql='select month, sum(amount)~from sales~where year=:year~group by month~order by month;'),
        dict(name='产品', desc='各产品销量', valcount=2,
             sql='select p.name, sum(s.qty)~from sales s, products p~where s.product=p.id and s.year=:year~group by p.id, p.name~order by p.id;'),
    ], exp=['[exp]:一季度=月度(1).2+月度(2).2+月度(3).2',
            '[exp]:四季度=月度(10).2+月度(11).2+月度(12).2']),
]

ini = []
ini += ['[odbc]']
for i in range(1, 6):
    ini += ['odbcname%d=%s' % (i, 'zel_demo' if i == 1 else ''), 'odbcuser%d=' % i]
ini += ['[returnrow]']
for i in range(1, 6):
    ini += ['rowcount%d=%d' % (i, 4 if i == 1 else 0),
            'templete%d=%s' % (i, 'north,east,south,west,' if i == 1 else '')]
ini += ['[global]', 'groupcount=%d' % len(groups), 'threadcount=3', 'computenum=4',
        'replaceto0=0', 'locked=0', 'autocell=1', 'varhint=1',
        'passwd=' + scramble('zel', 13)]
ini += ['[net]', 'startnet=1', 'port=7612', 'maxcon=5']
ini += ['[variable]', 'var=year@1@年份@~region@0@地区代码(north,east,south,west)@~']
ini += ['end global!', '']
for n, g in enumerate(groups):
    ini += ['[group%d]' % n, 'group_name=' + g['name'],
            'group_sqlcount=%d' % len(g['items']), 'group_logiclink=' + g['link'],
            'group_sqlfilename=%s.sql' % g['name'], 'group_expfilename=%s.exp' % g['name'],
            'group_workbookname=' + g.get('workbook', ''),
            'group_worksheetname=' + g.get('sheet', ''),
            'group_wordfilename=' + g.get('word', ''),
            'group_pptfilename=' + g.get('ppt', ''),
            'group_webfilename=' + g.get('web', '')]
    sql = []
    for k, it in enumerate(g['items']):
        sql += ['[sql%d]' % k, 'sql_name=' + it['name'], 'sql_odbc=' + CONNECT,
                'sql_type=%d' % it.get('type', 0), 'sql_index=%d' % it.get('index', 0),
                'sql_rowscount=%d' % it.get('rows', 0), 'sql_rowval=' + it.get('rowval', ''),
                'sql_descript=' + it['desc'], 'sql_valcount=%d' % it['valcount'],
                'sql_context=' + it['sql']]
    write('group/%s.sql' % g['name'], '\n'.join(sql) + '\n')
    write('group/%s.exp' % g['name'], '\n'.join(g['exp']) + '\n')
write('param/zel.ini', '\n'.join(ini) + '\n')
write('param/ip.clt', '127.0.0.1\n')
names = ''.join(g['name'] + ',' for g in groups)
write('param/user.pwd', 'demo;%s;%s;%s;\n' % (scramble('demo', 9), scramble('l', 11), names))

# The demo database: regional sales, 2 years x 12 months x 4 regions x 3 products.
write('data/demo.sql', '''-- ZEL 演示用的区域销售数据库 (UTF-8). Built by scripts/setup-home.sh with sqlite3.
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
''', encoding='utf-8')
