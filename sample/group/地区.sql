[sql0]
sql_name=地区
sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=
sql_type=1
sql_index=1
sql_rowscount=4
sql_rowval=north,east,south,west,
sql_descript=按地区汇总
sql_valcount=2
sql_context=select region, sum(amount)~from sales~where year=:year~group by region;
[sql1]
sql_name=指定地区
sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=
sql_type=0
sql_index=0
sql_rowscount=0
sql_rowval=
sql_descript=指定地区的笔数与金额
sql_valcount=2
sql_context=select count(*), sum(amount) from sales where year=:year and region=:region;
