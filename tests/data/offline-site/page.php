<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Fixture site: a page behind a query</title>
<link rel="stylesheet" href="css/main.css?v=3">
</head>
<body>
<h1>A page behind a query</h1>
<p>The server answers every query of this address with this page, as a script would.</p>
<img src="img/red.png" width="300" height="150" alt="red">
<p><a href="index.html">Contents</a> · <a href="page.php?id=1">one</a> · <a href="page.php?id=2">two</a></p>
</body>
</html>
