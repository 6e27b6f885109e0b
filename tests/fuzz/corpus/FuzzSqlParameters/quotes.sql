select ':no', "x:no", `a:no`, [b:no] -- :no
/* :no */ # :maybe
 from t where a = :a1 and b::text = :_b and c = 'it''s\' and d = :D