[sql0]
sql_name=月度
sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=
sql_type=0
sql_index=0
sql_rowscount=0
sql_rowval=
sql_descript=逐月销售金额
sql_valcount=2
sql_context=select month, sum(amount)~from sales~where year=:year~group by month~order by month;
[sql1]
sql_name=产品
sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=
sql_type=0
sql_index=0
sql_rowscount=0
sql_rowval=
sql_descript=各产品销量
sql_valcount=2
sql_context=select p.name, sum(s.qty)~from sales s, products p~where s.product=p.id and s.year=:year~group by p.id, p.name~order by p.id;
