[sql0]
sql_name=上半年
sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=
sql_type=0
sql_index=0
sql_rowscount=0
sql_rowval=
sql_descript=上半年销售金额
sql_valcount=1
sql_context=select sum(amount)~from sales~where year=:year and month<=6;
[sql1]
sql_name=下半年
sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=
sql_type=0
sql_index=0
sql_rowscount=0
sql_rowval=
sql_descript=下半年销售金额
sql_valcount=1
sql_context=select sum(amount)~from sales~where year=:year and month>6;
[sql2]
sql_name=总额
sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=
sql_type=0
sql_index=0
sql_rowscount=0
sql_rowval=
sql_descript=全年销售金额与数量
sql_valcount=2
sql_context=// 金额与数量~select sum(amount), sum(qty) from sales where year=:year;
